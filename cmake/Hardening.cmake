# Debian's own compiler and linker flags for a package (fortified functions, stack protector, full
# RELRO with immediate binding), asked of dpkg-buildflags; debug information is left out as the package
# is stripped anyway. A build with them carries ".hardened" in its build number, so that its package
# and the one of a plain build of the same commit never share a version.

option(LV_DEBIAN_HARDENING "Compile and link with Debian's hardening flags; the version then says so" OFF)
set(LV_BUILD_FLAVOUR "")
if(LV_DEBIAN_HARDENING)
  function(_lv_buildflags out kind)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get ${kind}
                    OUTPUT_VARIABLE _flags RESULT_VARIABLE _status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "LV_DEBIAN_HARDENING needs dpkg-buildflags (package dpkg-dev)")
    endif()
    set(${out} "${_flags}" PARENT_SCOPE)
  endfunction()
  _lv_buildflags(_lv_cxx CXXFLAGS)
  _lv_buildflags(_lv_cpp CPPFLAGS)
  _lv_buildflags(_lv_ld LDFLAGS)
  string(REGEX REPLACE "(^| )-g( |$)" " " _lv_cxx "${_lv_cxx}")
  string(APPEND CMAKE_CXX_FLAGS " ${_lv_cxx} ${_lv_cpp}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${_lv_ld}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${_lv_ld}")
  set(LV_BUILD_FLAVOUR hardened)
endif()
