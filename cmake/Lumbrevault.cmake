# Build helpers: one static library per domain folder, one test executable per domain.
#
# A domain folder holds a CMakeLists.txt with a single call such as
#   lv_core_library(marketdata DEPENDS foundation)
# so a new domain never edits a shared list.

set(LV_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict -Wno-array-bounds -Wno-subobject-linkage)

macro(lv_add_domains parent)
  file(GLOB _lv_lists CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${parent}/*/CMakeLists.txt")
  list(SORT _lv_lists)
  foreach(_lv_list IN LISTS _lv_lists)
    get_filename_component(_lv_dir "${_lv_list}" DIRECTORY)
    add_subdirectory("${_lv_dir}")
  endforeach()
endmacro()

include("${CMAKE_CURRENT_LIST_DIR}/BuildSpeed.cmake")

# Two precompiled headers, each built once: the Qt-free half reuses lv_pch_core, the Qt half
# lv_pch_app. The headers here are the standard and JSON headers most sources include.
set(LV_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem> <functional> <limits>
  <map> <memory> <mutex> <optional> <set> <span> <stdexcept> <string> <string_view> <unordered_map>
  <utility> <vector> <nlohmann/json.hpp>)
add_library(lv_pch_core STATIC "${PROJECT_SOURCE_DIR}/cmake/pch_core.cpp")
target_compile_options(lv_pch_core PRIVATE ${LV_WARNINGS})
target_link_libraries(lv_pch_core PUBLIC nlohmann_json::nlohmann_json)
target_precompile_headers(lv_pch_core PRIVATE ${LV_PCH_STD})

# Qt targets are position independent; the app PCH is built as they are compiled.
macro(lv_add_app_pch)
  add_library(lv_pch_app STATIC "${PROJECT_SOURCE_DIR}/cmake/pch_app.cpp")
  target_compile_options(lv_pch_app PRIVATE ${LV_WARNINGS})
  target_link_libraries(lv_pch_app PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets nlohmann_json::nlohmann_json)
  target_precompile_headers(lv_pch_app PRIVATE ${LV_PCH_STD} <QtWidgets>)
endmacro()

# Test code is compiled with LV_TEST_OPTIMIZATION: its speed is the libraries' (built as above), while
# optimising gtest's expanded bodies was half of a clean build. A precompiled header needs the same
# optimisation level as its users, so the tests get their own two, with gtest and gmock in them.
set(LV_TEST_OPTIMIZATION "-O0" CACHE STRING "Optimisation flag for test executables")
macro(lv_add_test_pch)
  add_library(lv_pch_core_test STATIC "${PROJECT_SOURCE_DIR}/cmake/pch_core.cpp")
  target_compile_options(lv_pch_core_test PRIVATE ${LV_WARNINGS} ${LV_TEST_OPTIMIZATION})
  target_link_libraries(lv_pch_core_test PUBLIC nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
  target_precompile_headers(lv_pch_core_test PRIVATE ${LV_PCH_STD} <gtest/gtest.h> <gmock/gmock.h>)
  if(LV_BUILD_APP)
    add_library(lv_pch_app_test STATIC "${PROJECT_SOURCE_DIR}/cmake/pch_app.cpp")
    target_compile_options(lv_pch_app_test PRIVATE ${LV_WARNINGS} ${LV_TEST_OPTIMIZATION})
    # Not QtTest: Qt's test module defines QT_TESTCASE_BUILDDIR per target, which would void a shared header.
    target_link_libraries(lv_pch_app_test PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets nlohmann_json::nlohmann_json
                          GTest::gtest GTest::gmock)
    target_precompile_headers(lv_pch_app_test PRIVATE ${LV_PCH_STD} <QtWidgets> <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endmacro()

# HOT and HOT_ALONE list the sources whose speed the benchmarks measure: they keep -O3. HOT sources are
# compiled in batches of their own (see lv_hot_batches); HOT_ALONE ones one by one, for kernels whose
# inlining a larger unit would change.
function(lv_core_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS;HOT;HOT_ALONE" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(_target lv_core_${name})
  set(_hot "")
  foreach(_src IN LISTS ARG_HOT)
    set(_path "${CMAKE_CURRENT_SOURCE_DIR}/${_src}")
    if(NOT EXISTS "${_path}")
      message(FATAL_ERROR "lv_core_library: no such source ${_path}")
    endif()
    list(APPEND _hot "${_path}")
  endforeach()
  if(_hot)
    list(REMOVE_ITEM _srcs ${_hot})
  endif()
  add_library(${_target} STATIC ${_srcs})
  target_include_directories(${_target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${_target} PRIVATE ${LV_WARNINGS})
  target_link_libraries(${_target} PUBLIC nlohmann_json::nlohmann_json Threads::Threads ${ARG_LIBS})
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(${_target} PUBLIC lv_core_${dep})
  endforeach()
  target_precompile_headers(${_target} REUSE_FROM lv_pch_core)
  lv_unity(${_target})
  if(_hot)
    lv_hot_batches(${_target} ${_hot})
  endif()
  if(ARG_HOT_ALONE)
    lv_keep_speed(${_target} ${ARG_HOT_ALONE})
  endif()
  set_property(GLOBAL APPEND PROPERTY LV_CORE_LIBRARIES ${_target})
endfunction()

function(lv_app_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;CORE;LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.hpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  set(_target lv_app_${name})
  add_library(${_target} STATIC ${_srcs})
  set_target_properties(${_target} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${_target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${_target} PRIVATE ${LV_WARNINGS})
  target_link_libraries(${_target} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets ${ARG_LIBS})
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(${_target} PUBLIC lv_app_${dep})
  endforeach()
  foreach(dep IN LISTS ARG_CORE)
    target_link_libraries(${_target} PUBLIC lv_core_${dep})
  endforeach()
  target_precompile_headers(${_target} REUSE_FROM lv_pch_app)
  lv_unity(${_target})
  set_property(GLOBAL APPEND PROPERTY LV_APP_LIBRARIES ${_target})
endfunction()

# Core test executable for one domain: tests/core/<name>/*.cpp.
function(lv_core_test name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(_target test_core_${name})
  add_executable(${_target} ${_srcs})
  target_compile_options(${_target} PRIVATE ${LV_WARNINGS} ${LV_TEST_OPTIMIZATION})
  target_compile_definitions(${_target} PRIVATE LV_FIXTURES_DIR="${LV_SHARED_DIR}/fixtures")
  target_link_libraries(${_target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(${_target} PRIVATE lv_core_${dep})
  endforeach()
  target_precompile_headers(${_target} REUSE_FROM lv_pch_core_test)
  lv_unity(${_target})
  add_test(NAME core_${name} COMMAND ${_target})
  set_tests_properties(core_${name} PROPERTIES ENVIRONMENT "TZ=UTC;LC_ALL=C.UTF-8" TIMEOUT 600)
endfunction()

# App test executable for one domain: tests/app/<name>/*.cpp, run offscreen. LAUNCHER: a command the
# test runs under (a private session bus, say). LOCK: a shared resource the test holds alone, so its
# C.UTF-8 and de_DE runs never overlap there (the program's own keyring items, say).
function(lv_app_test name)
  cmake_parse_arguments(ARG "" "LOCK" "DEPENDS;CORE;LIBS;ENV;LAUNCHER" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.hpp")
  set(_target test_app_${name})
  add_executable(${_target} ${_srcs} "${PROJECT_SOURCE_DIR}/tests/app/QtTestMain.cpp")
  set_target_properties(${_target} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_compile_options(${_target} PRIVATE ${LV_WARNINGS} ${LV_TEST_OPTIMIZATION})
  target_compile_definitions(${_target} PRIVATE LV_FIXTURES_DIR="${LV_SHARED_DIR}/fixtures")
  target_link_libraries(${_target} PRIVATE GTest::gtest GTest::gmock Qt6::Test ${ARG_LIBS})
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(${_target} PRIVATE lv_app_${dep})
  endforeach()
  foreach(dep IN LISTS ARG_CORE)
    target_link_libraries(${_target} PRIVATE lv_core_${dep})
  endforeach()
  target_precompile_headers(${_target} REUSE_FROM lv_pch_app_test)
  lv_unity(${_target})
  add_test(NAME app_${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${_target}>)
  set_tests_properties(app_${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LC_ALL=C.UTF-8;${ARG_ENV}" TIMEOUT 600)
  # Once more with the C library and Qt in de_DE (a decimal comma) while Fmt keeps US English: the
  # same expected texts then fail for a number shown outside Fmt or an identifier that takes the
  # locale (scripts/setup.sh generates the locale).
  add_test(NAME app_${name}_de_DE COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${_target}>)
  set_tests_properties(app_${name}_de_DE PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LANG=de_DE.UTF-8;LC_ALL=de_DE.UTF-8;LV_TEST_FMT_LOCALE=en_US;${ARG_ENV}"
    TIMEOUT 600)
  if(ARG_LOCK)
    set_tests_properties(app_${name} app_${name}_de_DE PROPERTIES RESOURCE_LOCK ${ARG_LOCK})
  endif()
endfunction()
