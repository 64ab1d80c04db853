# Run at build time (cmake -P): the package's machine-readable copyright file. It names the program's
# own licence and, for each bundled npm package and what that package depends on (a standalone bundle
# carries those too), its copyright, licence text and notice, read from the package's own files. A
# package without a licence or a licence text stops the build. Then the header libraries compiled into
# the program, each with the copyright lines of its own headers, and what a bundled package took in
# from an earlier work under that work's licence.
#   -DPACKAGES=a;b -DNPM_DIR= -DLICENCES= -DOUTPUT=
#   -DCOMPILED=name|version|licence|header;header;... (one list entry each, headers as absolute paths)

# A text as the lines of a formatted field: each line indented, an empty one as ".".
function(_lv_field out text)
  string(REGEX REPLACE "\r\n" "\n" text "${text}")
  string(REGEX REPLACE "[ \t\n]+$" "" text "${text}")
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(result "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+$" "" line "${line}")
    if(line STREQUAL "")
      string(APPEND result " .\n")
    else()
      string(APPEND result " ${line}\n")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(_lv_first_file out dir)
  foreach(name IN LISTS ARGN)
    if(EXISTS "${dir}/${name}")
      set(${out} "${dir}/${name}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The text of a licence: Debian's own copy when it has one (by reference), else the package's file,
# else the one kept beside the sources.
function(_lv_licence_text out id licence_file)
  if(EXISTS "/usr/share/common-licenses/${id}")
    set(${out} "On Debian systems the full text of this licence is in\n/usr/share/common-licenses/${id}." PARENT_SCOPE)
  elseif(licence_file)
    file(READ "${licence_file}" text)
    set(${out} "${text}" PARENT_SCOPE)
  elseif(EXISTS "${LICENCES}/${id}")
    file(READ "${LICENCES}/${id}" text)
    set(${out} "${text}" PARENT_SCOPE)
  else()
    message(FATAL_ERROR "No text of the licence ${id}: add it as ${LICENCES}/${id}")
  endif()
endfunction()

cmake_policy(VERSION 3.25)

file(READ "${LICENCES}/Lumbrevault" _own)
_lv_field(_own "${_own}")
set(_text "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Lumbrevault

Files: *
Copyright: 2026 Lumbrevault developers
License: LicenseRef-proprietary
${_own}")

set(_queue ${PACKAGES})
set(_seen "")
while(_queue)
  list(POP_FRONT _queue _package)
  if(_package IN_LIST _seen)
    continue()
  endif()
  list(APPEND _seen "${_package}")
  set(_dir "${NPM_DIR}/node_modules/${_package}")
  if(NOT EXISTS "${_dir}/package.json")
    message(FATAL_ERROR "The bundled npm package ${_package} is not in ${NPM_DIR}/node_modules")
  endif()
  file(READ "${_dir}/package.json" _json)
  string(JSON _version ERROR_VARIABLE _error GET "${_json}" version)
  string(JSON _licence ERROR_VARIABLE _error GET "${_json}" license)
  if(_error OR _licence STREQUAL "")
    message(FATAL_ERROR "The bundled npm package ${_package} names no licence in its package.json")
  endif()
  string(JSON _count ERROR_VARIABLE _error LENGTH "${_json}" dependencies)
  if(NOT _error AND _count GREATER 0)
    math(EXPR _last "${_count} - 1")
    foreach(_index RANGE ${_last})
      string(JSON _dependency MEMBER "${_json}" dependencies ${_index})
      list(APPEND _queue "${_dependency}")
    endforeach()
  endif()

  _lv_first_file(_licence_file "${_dir}" LICENSE LICENSE.md LICENSE.txt LICENCE)
  _lv_first_file(_notice_file "${_dir}" NOTICE NOTICE.md NOTICE.txt)
  # Copyright lines from the licence file (a template's "[yyyy]" is no holder), else the author.
  set(_holders "")
  if(_licence_file)
    file(STRINGS "${_licence_file}" _lines REGEX "^[ \t]*Copyright ")
    foreach(_line IN LISTS _lines)
      if(NOT _line MATCHES "\\[")
        string(STRIP "${_line}" _line)
        string(REGEX REPLACE "^Copyright " "" _line "${_line}")
        string(APPEND _holders "${_line}\n")
      endif()
    endforeach()
  endif()
  if(_holders STREQUAL "")
    string(JSON _author ERROR_VARIABLE _error GET "${_json}" author name)
    if(_error)
      string(JSON _author ERROR_VARIABLE _error GET "${_json}" author)
    endif()
    if(_error OR _author STREQUAL "")
      message(FATAL_ERROR "The bundled npm package ${_package} names no copyright holder")
    endif()
    set(_holders "the authors of ${_package} (${_author})\n")
  endif()
  string(REGEX REPLACE "\n$" "" _holders "${_holders}")
  string(REPLACE "\n" "\n " _holders "${_holders}")

  # The attribution notice: the package's NOTICE, else the licence header its bundles carry.
  set(_notice "")
  if(_notice_file)
    file(READ "${_notice_file}" _notice)
  else()
    file(GLOB _bundles "${_dir}/dist/*.js")
    list(SORT _bundles)
    foreach(_bundle IN LISTS _bundles)
      file(READ "${_bundle}" _head LIMIT 2000)
      if(_head MATCHES "^/\\*!([^*]|\\*[^/])*@license([^*]|\\*[^/])*\\*/")
        string(REGEX MATCH "^/\\*!([^*]|\\*[^/])*\\*/" _notice "${_head}")
        string(REGEX REPLACE "(^/\\*!\n?|\\*/$)" "" _notice "${_notice}")
        string(REGEX REPLACE "(^|\n)[ \t]*\\* ?" "\\1" _notice "${_notice}")
        string(REPLACE "@license\n" "" _notice "${_notice}")
        break()
      endif()
    endforeach()
  endif()

  _lv_licence_text(_licence_text "${_licence}" "${_licence_file}")
  _lv_field(_licence_text "${_licence_text}")
  string(APPEND _text "
Files: node_modules/${_package}/*
Copyright: ${_holders}
License: ${_licence}
${_licence_text}Comment: npm package ${_package} ${_version}, built into /usr/bin/lumbrevault.
")
  if(NOT _notice STREQUAL "")
    _lv_field(_notice "NOTICE:\n${_notice}")
    string(APPEND _text "${_notice}")
  endif()
endwhile()

# Works a bundled package carries in part under their own licence: the package, the work, its holders
# and its licence.
set(_upstreams "lucide-static|Feather|2013-2022 Cole Bemis|MIT")
foreach(_upstream IN LISTS _upstreams)
  string(REPLACE "|" ";" _fields "${_upstream}")
  list(GET _fields 0 _package)
  list(GET _fields 1 _work)
  list(GET _fields 2 _holders)
  list(GET _fields 3 _licence)
  if(NOT _package IN_LIST _seen)
    continue()
  endif()
  _lv_licence_text(_licence_text "${_licence}" "")
  _lv_field(_licence_text "${_licence_text}")
  string(APPEND _text "
Files: node_modules/${_package}/icons/*
Copyright: ${_holders}
License: ${_licence}
${_licence_text}Comment: ${_work}, from which parts of ${_package} come; the rest is under the licence of
 ${_package} above.
")
endforeach()

# Header libraries compiled in: "name|version|licence|header;header" with `;` written as `,`.
foreach(_library IN LISTS COMPILED)
  string(REPLACE "|" ";" _fields "${_library}")
  list(GET _fields 0 _name)
  list(GET _fields 1 _version)
  list(GET _fields 2 _licence)
  list(GET _fields 3 _headers)
  string(REPLACE "," ";" _headers "${_headers}")
  set(_holders "")
  set(_patterns "")
  foreach(_header IN LISTS _headers)
    if(NOT EXISTS "${_header}")
      message(FATAL_ERROR "The compiled-in header ${_header} of ${_name} is missing")
    endif()
    get_filename_component(_folder "${_header}" DIRECTORY)
    get_filename_component(_folder "${_folder}" NAME)
    list(APPEND _patterns "include/${_folder}/*")
    file(STRINGS "${_header}" _lines ENCODING UTF-8 REGEX "(Copyright \\(c\\)|SPDX-FileCopyrightText:) ")
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "^.*(Copyright \\(c\\)|SPDX-FileCopyrightText:) +" "" _line "${_line}")
      string(STRIP "${_line}" _line)
      list(APPEND _holders "${_line}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _holders)
  list(REMOVE_DUPLICATES _patterns)
  if(NOT _holders)
    message(FATAL_ERROR "The headers of ${_name} name no copyright holder")
  endif()
  list(JOIN _holders "\n " _holders)
  list(JOIN _patterns " " _patterns)
  _lv_licence_text(_licence_text "${_licence}" "")
  _lv_field(_licence_text "${_licence_text}")
  string(APPEND _text "
Files: ${_patterns}
Copyright: ${_holders}
License: ${_licence}
${_licence_text}Comment: ${_name} ${_version}, header library compiled into /usr/bin/lumbrevault.
")
endforeach()

file(WRITE "${OUTPUT}.new" "${_text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
