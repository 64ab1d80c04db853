# Run at every build (cmake -P): the build number and source revision of the checkout, written where
# the program and the package read them. A file is rewritten only when its text changes, so an
# unchanged checkout rebuilds nothing.
#   -DSOURCE_DIR= -DRELEASE= -DBUILD_NUMBER= -DREVISION= -DFLAVOUR= -DMAINTAINER= -DHEADER= -DVERSION_FILE=
#   -DCHANGELOG=
# BUILD_NUMBER and REVISION, when given, win over what git says. A FLAVOUR ("hardened") follows the
# build number after a dot: "0.1.0+745.hardened", newer than the plain "0.1.0+745" of the same commit.

cmake_policy(VERSION 3.25)

function(_lv_git out)
  execute_process(COMMAND git -C "${SOURCE_DIR}" ${ARGN} OUTPUT_VARIABLE _text ERROR_QUIET
                  RESULT_VARIABLE _status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _status EQUAL 0)
    set(_text "")
  endif()
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

function(_lv_write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" _old)
    if(_old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()

set(_build "${BUILD_NUMBER}")
if(_build STREQUAL "")
  _lv_git(_build rev-list --count HEAD)
endif()
if(NOT "${FLAVOUR}" STREQUAL "")
  if(_build STREQUAL "")
    set(_build "${FLAVOUR}")
  else()
    string(APPEND _build ".${FLAVOUR}")
  endif()
endif()
set(_revision "${REVISION}")
if(_revision STREQUAL "")
  _lv_git(_revision describe --always --dirty)
endif()
_lv_git(_date log -1 --format=%cD)
if(_date STREQUAL "")
  set(_date "Thu, 01 Jan 1970 00:00:00 +0000")
endif()

set(_version "${RELEASE}")
if(NOT _build STREQUAL "")
  string(APPEND _version "+${_build}")
endif()

_lv_write_if_changed("${HEADER}" "// Version, build number and source revision of this build; empty when not known.
#pragma once

namespace lv::build_values {

inline constexpr const char *kVersion = \"${RELEASE}\";
inline constexpr const char *kBuildNumber = \"${_build}\";
inline constexpr const char *kSourceRevision = \"${_revision}\";

} // namespace lv::build_values
")
_lv_write_if_changed("${VERSION_FILE}" "${_version}\n")
if(_revision STREQUAL "")
  set(_revision "unknown")
endif()
_lv_write_if_changed("${CHANGELOG}" "lumbrevault (${_version}) unstable; urgency=medium

  * Release ${RELEASE}, build ${_build} from source revision ${_revision}.

 -- ${MAINTAINER}  ${_date}
")
