# What `cmake --install` puts where a Linux desktop finds it, and the Debian package built from that.

set(_lv_desktop "${PROJECT_SOURCE_DIR}/resources/desktop")
set(_lv_generated "${PROJECT_BINARY_DIR}/generated")
set(_lv_doc "${CMAKE_INSTALL_DATADIR}/doc/lumbrevault")
install(FILES "${_lv_desktop}/${LV_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_lv_desktop}/${LV_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${_lv_desktop}/${LV_APP_ID}.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# Debian keeps manual pages and changelogs compressed, without a name or time in the gzip header.
function(_lv_gzip source target)
  add_custom_command(OUTPUT "${target}" COMMAND gzip -9n -c "${source}" > "${target}"
                     DEPENDS "${source}" COMMENT "Compressing ${target}")
endfunction()
_lv_gzip("${_lv_desktop}/lumbrevault.1" "${_lv_generated}/lumbrevault.1.gz")
_lv_gzip("${_lv_generated}/changelog" "${_lv_generated}/changelog.gz")

# The copyright file names the program's licence, that of every npm package whose files a resource
# file embeds (and what those packages bundle in turn), read from the packages themselves, and that of
# the header libraries compiled in.
file(GLOB_RECURSE _lv_qrcs "${PROJECT_BINARY_DIR}/app/*.qrc")
set(_lv_bundled "")
foreach(_qrc IN LISTS _lv_qrcs)
  file(STRINGS "${_qrc}" _lv_lines REGEX "node_modules/")
  foreach(_line IN LISTS _lv_lines)
    string(REGEX MATCHALL "node_modules/[^/<>\"]+/" _lv_found "${_line}")
    foreach(_package IN LISTS _lv_found)
      string(REGEX REPLACE "^node_modules/([^/]+)/$" "\\1" _package "${_package}")
      list(APPEND _lv_bundled "${_package}")
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _lv_bundled)
list(SORT _lv_bundled)
if(NOT _lv_bundled)
  message(FATAL_ERROR "No npm package found in the resource files under ${PROJECT_BINARY_DIR}/app")
endif()
# The header libraries compiled into the program, found where the build reads them.
set(_lv_compiled "")
foreach(_lv_library IN ITEMS "nlohmann/json|nlohmann_json::nlohmann_json|${nlohmann_json_VERSION}|nlohmann/json.hpp"
                             "date|date::date|${date_VERSION}|date/date.h,date/tz.h")
  string(REPLACE "|" ";" _fields "${_lv_library}")
  list(GET _fields 0 _name)
  list(GET _fields 1 _target)
  list(GET _fields 2 _version)
  list(GET _fields 3 _relative)
  get_target_property(_dirs ${_target} INTERFACE_INCLUDE_DIRECTORIES)
  string(REPLACE "," ";" _relative "${_relative}")
  set(_headers "")
  foreach(_header IN LISTS _relative)
    string(MAKE_C_IDENTIFIER "_lv_header_${_name}_${_header}" _cache)
    find_file(${_cache} "${_header}" PATHS ${_dirs} NO_DEFAULT_PATH)
    if(NOT ${_cache})
      message(FATAL_ERROR "The header ${_header} of ${_name} is not in ${_dirs}")
    endif()
    list(APPEND _headers "${${_cache}}")
  endforeach()
  list(JOIN _headers "," _headers)
  list(APPEND _lv_compiled "${_name}|${_version}|MIT|${_headers}")
endforeach()
file(GLOB_RECURSE _lv_licence_inputs "${LV_NPM_DIR}/node_modules/*/package.json" "${LV_NPM_DIR}/node_modules/*/LICENSE*"
     "${LV_NPM_DIR}/node_modules/*/NOTICE*")
add_custom_command(OUTPUT "${_lv_generated}/copyright"
  COMMAND "${CMAKE_COMMAND}" "-DPACKAGES=${_lv_bundled}" "-DCOMPILED=${_lv_compiled}" -DNPM_DIR=${LV_NPM_DIR}
          -DLICENCES=${PROJECT_SOURCE_DIR}/resources/licenses -DOUTPUT=${_lv_generated}/copyright
          -P "${PROJECT_SOURCE_DIR}/cmake/Copyright.cmake"
  DEPENDS "${PROJECT_SOURCE_DIR}/cmake/Copyright.cmake" ${_lv_licence_inputs}
          "${PROJECT_SOURCE_DIR}/resources/licenses/Lumbrevault"
  COMMENT "Writing the copyright file" VERBATIM)
add_custom_target(lv_package_documents ALL DEPENDS "${_lv_generated}/lumbrevault.1.gz" "${_lv_generated}/changelog.gz"
                  "${_lv_generated}/copyright")
add_dependencies(lv_package_documents lv_build_stamp)
install(FILES "${_lv_generated}/lumbrevault.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${_lv_generated}/changelog.gz" "${_lv_generated}/copyright" DESTINATION "${_lv_doc}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumbrevault)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Lumbrevault")
set(CPACK_PACKAGE_CONTACT "${LV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop investment-research workbench")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Watchlists, price charts with studies, drawings and bar replay, strategies\n"
    "with a daily backtest and walk-forward validation, research runs in which a\n"
    "language model writes only from measured price facts, a selection lab over\n"
    "SEC company facts, paper portfolios, price alerts, macro series and dated,\n"
    "hashed evidence from public feeds, in one program with no server. It places\n"
    "no real orders.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no library links but the program cannot run without: the time zone database and the TLS roots.
# A Secret Service (without one the program refuses to save keys and says why), a session bus for it
# and a notification service are welcome; the web chart's renderer comes with Qt WebEngine's widgets.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tzdata, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring | keepassxc, dbus-user-session | dbus-x11, notification-daemon, qt6-wayland")
set(CPACK_STRIP_FILES ON)
# The version with its build number is known only once the build has run; cpack reads it then.
set(LV_VERSION_FILE "${_lv_generated}/version.txt")
configure_file("${PROJECT_SOURCE_DIR}/cmake/CPackVersion.cmake.in" "${PROJECT_BINARY_DIR}/CPackVersion.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackVersion.cmake")
include(CPack)
