# What keeps a clean build cheap: -O2 outside the measured hot paths, unity batches,
# a fast linker and ccache when they are installed. bench/README.md ("Build") has the budget.

option(LV_UNITY_BUILD "Compile each library and test executable in batches of sources" ON)
set(LV_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
set(LV_LINKER "auto" CACHE STRING "Linker: auto (mold, else lld, else the default), mold, lld or default")
set_property(CACHE LV_LINKER PROPERTY STRINGS auto mold lld default)
option(LV_CCACHE "Use ccache as the compiler launcher when it is installed" ON)

# -O3 costs compile time everywhere and buys speed only where the benchmarks look;
# those sources are named as HOT or HOT_ALONE (lv_core_library) or with lv_keep_speed().
foreach(_lv_var CMAKE_CXX_FLAGS_RELEASE)
  string(REGEX REPLACE "(^| )-O3( |$)" "\\1-O2\\2" ${_lv_var} "${${_lv_var}}")
endforeach()

# Sources whose speed bench/ measures keep -O3, one by one (such sources stay out of unity batches).
function(lv_keep_speed target)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_files "")
  foreach(_src IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${_src}")
      set(_src "${_dir}/${_src}")
    endif()
    if(NOT EXISTS "${_src}")
      message(FATAL_ERROR "lv_keep_speed: no such source ${_src}")
    endif()
    list(APPEND _files "${_src}")
  endforeach()
  # Without the precompiled header: GCC takes the optimisation options the header was built with
  # (-O2) for every function after it, so -O3 on the command line left the kernels' loops rolled.
  set_source_files_properties(${_files} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Release>:-O3>"
                              SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# The measured sources of one library at -O3, in unity batches of their own without the precompiled
# header: most of their cost is -O3 code for the JSON and standard-library templates each of them
# instantiates, which a batch generates once.
function(lv_hot_batches target)
  set(_hot ${target}_hot)
  add_library(${_hot} OBJECT ${ARGN})
  get_target_property(_libs ${target} LINK_LIBRARIES)
  target_link_libraries(${_hot} PUBLIC ${_libs})
  target_include_directories(${_hot} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${_hot} PRIVATE ${LV_WARNINGS} $<$<CONFIG:Release>:-O3>)
  lv_unity(${_hot})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${_hot}>)
endfunction()

function(lv_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${LV_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE ${LV_UNITY_BATCH_SIZE})
endfunction()

# Linker: many test executables link the same large static libraries; mold and lld do it in a fraction of the time.
include(CheckLinkerFlag)
set(_lv_linker_flag "")
if(LV_LINKER STREQUAL "auto" OR LV_LINKER STREQUAL "mold")
  find_program(LV_MOLD_PROGRAM mold)
  if(LV_MOLD_PROGRAM)
    check_linker_flag(CXX "-fuse-ld=mold" LV_LINKER_MOLD_WORKS)
    if(LV_LINKER_MOLD_WORKS)
      set(_lv_linker_flag "-fuse-ld=mold")
    endif()
  endif()
endif()
if(NOT _lv_linker_flag AND (LV_LINKER STREQUAL "auto" OR LV_LINKER STREQUAL "lld"))
  find_program(LV_LLD_PROGRAM ld.lld)
  if(LV_LLD_PROGRAM)
    check_linker_flag(CXX "-fuse-ld=lld" LV_LINKER_LLD_WORKS)
    if(LV_LINKER_LLD_WORKS)
      set(_lv_linker_flag "-fuse-ld=lld")
    endif()
  endif()
endif()
if(_lv_linker_flag)
  add_link_options(${_lv_linker_flag})
  message(STATUS "Linker: ${_lv_linker_flag}")
elseif(NOT LV_LINKER STREQUAL "auto" AND NOT LV_LINKER STREQUAL "default")
  message(WARNING "LV_LINKER=${LV_LINKER} is not usable here; linking with the default linker")
endif()

# ccache, with the settings precompiled headers need passed in the environment of each
# compile, so the build does not depend on anyone's ccache.conf. The base folder makes
# paths relative, so clones in other folders share cache entries.
if(LV_CCACHE)
  set(_lv_launcher "${CMAKE_CXX_COMPILER_LAUNCHER}")
  if(NOT _lv_launcher)
    find_program(LV_CCACHE_PROGRAM ccache)
    set(_lv_launcher "${LV_CCACHE_PROGRAM}")
  endif()
  list(LENGTH _lv_launcher _lv_launcher_words)
  if(_lv_launcher AND _lv_launcher_words EQUAL 1)
    get_filename_component(_lv_launcher_name "${_lv_launcher}" NAME)
    if(_lv_launcher_name STREQUAL "ccache")
      find_program(LV_ENV_PROGRAM env REQUIRED)
      set(CMAKE_CXX_COMPILER_LAUNCHER
          "${LV_ENV_PROGRAM}"
          "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
          "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
          "CCACHE_DEPEND=true"
          "${_lv_launcher}")
      # Lets ccache's preprocessor pass read the .gch instead of every header in it.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-fpch-preprocess)
      endif()
      message(STATUS "Compiler launcher: ${_lv_launcher}")
    endif()
  endif()
endif()
