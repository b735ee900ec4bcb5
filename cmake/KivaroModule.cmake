# SPDX-License-Identifier: GPL-3.0-or-later
# One static library per subsystem directory, sources found by glob so that a
# new module needs no edit here.  Tests: every <dir>/tests/*_test.cpp, found
# by glob, goes into one of a few executables of its folder (see
# kv_add_tests_in), labelled with the subsystem's name (or "gui" when the
# file name ends in _gui_test.cpp, "data" for _data_test.cpp: checks of the
# full data build, run after it, apart from the default test step; both for
# _gui_data_test.cpp: windows of the program on the full data library).

set(KV_SUBSYSTEMS "" CACHE INTERNAL "")

function(kv_subsystem name)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp ${PROJECT_SOURCE_DIR}/${name}/*.c)
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(kv_${name} STATIC ${srcs})
  target_include_directories(kv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # libcurl is loaded when first needed (extras/ch_http.cpp), and so is ICU
  # (core/ch_icu_lib.cpp): their headers only.
  target_link_libraries(kv_${name} PUBLIC PkgConfig::CAIRO PkgConfig::PCRE2
    PkgConfig::EXPAT PkgConfig::FREETYPE JPEG::JPEG Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(kv_${name} PUBLIC ${CURL_INCLUDE_DIRS} ${ICU_INCLUDE_DIRS})
  target_compile_options(kv_${name} PUBLIC ${ICU_CFLAGS_OTHER})
  set(KV_SUBSYSTEMS ${KV_SUBSYSTEMS} ${name} CACHE INTERNAL "")
endfunction()

# The object that installs the core's and the storage layer's operations
# before main (shell/start/core_hooks_start.cpp), linked into every program
# that links the whole set.
function(kv_core_start_library)
  add_library(kv_core_start OBJECT ${PROJECT_SOURCE_DIR}/shell/start/core_hooks_start.cpp)
  target_include_directories(kv_core_start PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# Links every subsystem library and the chosen shell backend as one group, so
# that calls between the folders of one layer and into the platform interface
# resolve, and installs the core's operations before main (kv_core_start).
function(kv_link_all target backend)
  target_link_libraries(${target} PRIVATE kv_core_start)
  set(libs)
  foreach(s ${KV_SUBSYSTEMS})
    list(APPEND libs kv_${s})
  endforeach()
  list(APPEND libs ${backend})
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${libs}>")
  foreach(s ${KV_SUBSYSTEMS})
    target_link_libraries(${target} PRIVATE kv_${s})
  endforeach()
endfunction()

# Every test file includes GoogleTest and much of the standard library; one
# precompiled header, made once and reused by every test program, keeps a
# build of single test files short.  With unity batches it is not made:
# loading it (124 MB) costs a batch more processor time than parsing the
# headers it holds.
function(kv_test_settings target)
  # The sanitizer build instruments the system's code; the test programs'
  # own code is built plain and unoptimised, to keep builds short.
  if(KV_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
  target_compile_options(${target} PRIVATE -O0)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  # The sources' folder, for tests that read the repository's files.  (Not
  # on the libraries: a path on their compiler command line would keep a
  # compiler cache from handing a build in another folder their objects.)
  target_compile_definitions(${target} PRIVATE KV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/data"
                             KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

function(kv_make_test_pch)
  add_library(kv_test_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  kv_test_settings(kv_test_pch)
  target_link_libraries(kv_test_pch PRIVATE PkgConfig::CAIRO PkgConfig::ICU)
  target_precompile_headers(kv_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <random> <set> <sstream> <string> <vector>)
endfunction()

# The test programs of one folder are grouped by kind, one executable each:
#   <label>_tests       the headless tests (label <label>)
#   <label>_data_tests  the headless checks of the full data build (label data)
#   <label>_gui_tests   the GUI tests on the GTK backend (label gui)
# and one program per *_gui_data_test.cpp, run whole as one test.  The test
# names ctest shows are GoogleTest's own (Suite.Case), each case run in a
# process of its own, so a case still starts from a fresh process.  Grouping
# saves a link of every library per test file; to work on one file, build its
# group and pick its cases with --gtest_filter.
set_property(GLOBAL PROPERTY KV_TEST_GROUP_OF "")
# Test files that change the process before main (the display's scale is set
# before GTK starts; the input method a real framework's daemon gives): a
# program of their own, so no other file's cases run under it.  Given as <folder>/<file base>.
set(KV_TESTS_ALONE shell/gtk_scale_gui_test shell/gtk_ime_gui_test)

# The test files of a program are compiled in unity batches of
# KV_UNITY_TESTS_BATCH files (one translation unit each, so the precompiled
# header and the headers the files share are read once per batch, not once
# per file).  The files of a program must therefore keep their file-scope
# names (anonymous namespaces, static functions, macros, using-declarations)
# distinct from one another.  A file that cannot, or that needs its own
# compile settings, is compiled alone: name it here as <folder>/<file base>.
# Files with source properties of their own (COMPILE_DEFINITIONS and the like)
# are compiled alone anyway.
set(KV_TESTS_NOT_UNITY "")

function(kv_test_unity exe sources)
  if(NOT KV_UNITY_TESTS)
    return()
  endif()
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KV_UNITY_TESTS_BATCH})
  # GCC takes the included test files for headers and warns that each test
  # class derives from a fixture of the file's anonymous namespace.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
  endif()
  foreach(src ${sources})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    string(REGEX REPLACE "/tests/([^/]*)\\.cpp$" "/\\1" key "${rel}")
    if(key IN_LIST KV_TESTS_NOT_UNITY)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# The group executable that holds <dir>/tests/<base>.cpp, for settings that
# one test file needs (empty when that group is not built).
function(kv_test_target out dir base)
  get_property(map GLOBAL PROPERTY KV_TEST_GROUP_OF)
  set(found "")
  foreach(entry ${map})
    if(entry MATCHES "^${dir}/${base}=(.*)$")
      set(found ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(kv_add_test_program exe kind label sources)
  if(KV_TEST_OBJECTS_FROM)
    # The test code was compiled by the build tree named: link the objects
    # its list names (kv_test_objects_list below), whether they came from
    # unity batches or from single files.
    set(list ${KV_TEST_OBJECTS_FROM}/test-objects/${exe}.txt)
    if(NOT EXISTS ${list})
      message(FATAL_ERROR "${list} is missing: configure the build tree ${KV_TEST_OBJECTS_FROM} first")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
    file(STRINGS ${list} objects)
    set_source_files_properties(${objects} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    add_executable(${exe} ${objects})
  else()
    add_executable(${exe} ${sources})
    kv_test_unity(${exe} "${sources}")
    # The objects this program links, for a tree that reuses them
    # (KV_TEST_OBJECTS_FROM).
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-objects/${exe}.txt
      CONTENT "$<JOIN:$<TARGET_OBJECTS:${exe}>,\n>\n")
  endif()
  add_dependencies(kv_tests ${exe})
  if(KV_TEST_EXTRA_LIBS)
    target_link_libraries(${exe} PRIVATE ${KV_TEST_EXTRA_LIBS})
  endif()
  set(gui FALSE)
  if(kind MATCHES "^gui")
    set(gui TRUE)
  endif()
  # The core's tests link the core alone, the storage layer's the core and
  # the storage layer: what they test calls nothing above.
  if(label STREQUAL "core" OR label STREQUAL "fuzz")
    target_link_libraries(${exe} PRIVATE kv_core)
  elseif(label STREQUAL "storage")
    target_link_libraries(${exe} PRIVATE kv_storage)
  elseif(gui)
    kv_link_all(${exe} kv_shell_gtk)
  else()
    kv_link_all(${exe} kv_shell_headless)
  endif()
  kv_test_settings(${exe})
  # Above core/ and storage/, the test programs' main wires the layers
  # together first, as the program's start-up does.
  if(label STREQUAL "core" OR label STREQUAL "storage" OR label STREQUAL "fuzz")
    target_link_libraries(${exe} PRIVATE GTest::gtest_main)
  else()
    target_link_libraries(${exe} PRIVATE kv_test_main)
  endif()
  if(gui AND NOT kind STREQUAL "gui_data")
    # Each GUI test on a display of its own (cmake/display-run.sh), so they
    # run in parallel with the rest.
    set_property(TARGET ${exe} PROPERTY CROSSCOMPILING_EMULATOR
      bash ${PROJECT_SOURCE_DIR}/cmake/display-run.sh)
  endif()
  if(gui)
    target_link_libraries(${exe} PRIVATE PkgConfig::XTST)
    target_compile_definitions(${exe} PRIVATE KV_KIVARO_BIN="$<TARGET_FILE:kivaro>")
    add_dependencies(${exe} kivaro)
  elseif(NOT KV_TEST_OBJECTS_FROM AND NOT KV_UNITY_TESTS)
    # GTK's flags (-pthread) differ from the precompiled header's.
    target_precompile_headers(${exe} REUSE_FROM kv_test_pch)
  endif()
  if(kind MATCHES "data$")
    target_compile_definitions(${exe} PRIVATE
      KV_DATA_SOURCES_DIR="$<IF:$<BOOL:${KV_DATA_SOURCES}>,${KV_DATA_SOURCES},${PROJECT_SOURCE_DIR}/build/sources>"
      KV_FULL_LIBRARY_DIR="${CMAKE_BINARY_DIR}/data-check/KivaroTushuguan")
  endif()
endfunction()

# Registers the tests of a headless test program: one per case (GoogleTest's
# discovery), or with KV_TESTS_BY_SUITE one per suite, <program>:<Suite>,
# its cases run in one process (cmake/KivaroSuiteTests.cmake, run by CTest
# when the program is newer than the list it made).  A suite with a skipped
# case passes.
function(kv_discover_tests exe)
  cmake_parse_arguments(arg "" "" "PROPERTIES" ${ARGN})
  if(NOT KV_TESTS_BY_SUITE)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${arg_PROPERTIES})
    return()
  endif()
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites_include.cmake)
  file(GENERATE OUTPUT ${include} CONTENT
"set(KV_EXE [==[$<TARGET_FILE:${exe}>]==])
set(KV_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake]==])
set(KV_PROPS [==[${arg_PROPERTIES}]==])
set(KV_TIMEOUT 60)
include([==[${PROJECT_SOURCE_DIR}/cmake/KivaroSuiteTests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

function(kv_add_tests_in dir label)
  set(KV_TEST_EXTRA_LIBS ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/tests/*_test.cpp)
  # Helpers: *_fixture.cpp for the headless tests, *_gui_fixture.cpp for the
  # GUI tests (each kind links its own backend).
  file(GLOB helpers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/tests/*_fixture.cpp)
  file(GLOB gui_helpers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/tests/*_gui_fixture.cpp)
  if(gui_helpers)
    list(REMOVE_ITEM helpers ${gui_helpers})
  endif()
  set(unit_files)
  set(data_files)
  set(gui_files)
  set(map)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    if(base MATCHES "_gui_data_test$")
      # GUI tests run on the real (GTK) backend, so only where it is built.
      if(NOT TARGET kv_shell_gtk)
        continue()
      endif()
      # Windows on the full data library: the build tree's library (fonts,
      # tables) with the data build's files over it, as installed.  Its
      # cases share one process (the core starts once per process): one
      # test of both labels, one program of its own.
      set(exe ${label}_${base})
      kv_add_test_program(${exe} gui_data ${label} "${t};${gui_helpers}")
      target_compile_definitions(${exe} PRIVATE KV_BUILD_TREE_LIBRARY_DIR="${CMAKE_BINARY_DIR}/KivaroTushuguan")
      add_test(NAME ${label}.${base} COMMAND ${exe})
      set_tests_properties(${label}.${base} PROPERTIES LABELS "data;gui" RUN_SERIAL TRUE
        FIXTURES_REQUIRED full_data_library TIMEOUT 600
        ENVIRONMENT "KV_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
      list(APPEND map "${dir}/${base}=${exe}")
    elseif("${dir}/${base}" IN_LIST KV_TESTS_ALONE)
      set(kind unit)
      set(labels ${label})
      set(files ${t} ${helpers})
      if(base MATCHES "_gui_test$")
        if(NOT TARGET kv_shell_gtk)
          continue()
        endif()
        set(kind gui)
        set(labels gui)
        set(files ${t} ${gui_helpers})
      elseif(base MATCHES "_data_test$")
        set(kind data)
        set(labels data)
      endif()
      set(exe ${label}_${base})
      kv_add_test_program(${exe} ${kind} ${label} "${files}")
      set(props LABELS ${labels} ENVIRONMENT "KV_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
      if(kind STREQUAL gui)
        list(APPEND props RESOURCE_GROUPS displays:1)
      elseif(kind STREQUAL data)
        list(APPEND props FIXTURES_REQUIRED full_data_library)
      endif()
      gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
      list(APPEND map "${dir}/${base}=${exe}")
    elseif(base MATCHES "_gui_test$")
      if(TARGET kv_shell_gtk)
        list(APPEND gui_files ${t})
        list(APPEND map "${dir}/${base}=${label}_gui_tests")
      endif()
    elseif(base MATCHES "_data_test$")
      list(APPEND data_files ${t})
      list(APPEND map "${dir}/${base}=${label}_data_tests")
    else()
      list(APPEND unit_files ${t})
      list(APPEND map "${dir}/${base}=${label}_tests")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KV_TEST_GROUP_OF ${map})
  set(env "KV_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  # (DISCOVERY_TIMEOUT: listing the cases of a large program on a loaded
  # machine may take longer than the default five seconds.)
  if(unit_files)
    kv_add_test_program(${label}_tests unit ${label} "${unit_files};${helpers}")
    kv_discover_tests(${label}_tests PROPERTIES LABELS ${label} ENVIRONMENT "${env}")
  endif()
  if(data_files)
    kv_add_test_program(${label}_data_tests data ${label} "${data_files};${helpers}")
    kv_discover_tests(${label}_data_tests
      PROPERTIES LABELS data FIXTURES_REQUIRED full_data_library ENVIRONMENT "${env}")
  endif()
  if(gui_files)
    # Each GUI test takes an X display (one Xvfb per parallel slot under
    # scripts/test.sh, else one of its own): no two share a pointer, a
    # keyboard focus or a clipboard.
    kv_add_test_program(${label}_gui_tests gui ${label} "${gui_files};${gui_helpers}")
    gtest_discover_tests(${label}_gui_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS gui RESOURCE_GROUPS displays:1 ENVIRONMENT "${env}")
  endif()
endfunction()

function(kv_add_subsystem_tests)
  # Every test program and what the tests run (the sanitizer build makes
  # this target alone, not the tools only the data build needs).
  add_custom_target(kv_tests)
  if(KV_TEST_OBJECTS_FROM)
    add_library(kv_test_main INTERFACE)
    target_link_libraries(kv_test_main INTERFACE
      ${KV_TEST_OBJECTS_FROM}/CMakeFiles/kv_test_main.dir/shell/tests/test_main.cpp.o)
  else()
    if(NOT KV_UNITY_TESTS)
      kv_make_test_pch()
    endif()
    add_library(kv_test_main OBJECT ${PROJECT_SOURCE_DIR}/shell/tests/test_main.cpp)
    kv_test_settings(kv_test_main)
  endif()
  foreach(s ${KV_SUBSYSTEMS})
    kv_add_tests_in(${s} ${s})
  endforeach()
  kv_add_tests_in(shell shell)
  kv_add_tests_in(builder builder kv_builder)
  # The fuzz targets' own helpers (the targets build only with KV_FUZZ).
  kv_add_tests_in(fuzz fuzz)
endfunction()

# The data-library builder's stages: build-time code, kept out of the program.
# Only the build tools (tools/) and the builder's own tests link it.
function(kv_builder_library)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/builder/*.cpp)
  add_library(kv_builder STATIC ${srcs})
  target_include_directories(kv_builder PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kv_builder PUBLIC kv_dict kv_textmodel kv_storage kv_core)
endfunction()
