# SPDX-License-Identifier: GPL-3.0-or-later
# One static library per subsystem directory, sources found by glob so that a
# new module needs no edit here.  Tests: one executable per <dir>/tests/*_test.cpp,
# labelled with the subsystem's name (or "gui" when the file name ends in
# _gui_test.cpp, "data" for _data_test.cpp: checks of the full data build,
# run after it, apart from the default test step; both for
# _gui_data_test.cpp: windows of the program on the full data library).

set(KV_SUBSYSTEMS "" CACHE INTERNAL "")

function(kv_subsystem name)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp ${PROJECT_SOURCE_DIR}/${name}/*.c)
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(kv_${name} STATIC ${srcs})
  target_include_directories(kv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # libcurl is loaded when first needed (extras/ch_http.cpp): its headers only.
  target_link_libraries(kv_${name} PUBLIC PkgConfig::CAIRO PkgConfig::ICU PkgConfig::PCRE2
    PkgConfig::EXPAT PkgConfig::FREETYPE JPEG::JPEG Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(kv_${name} PUBLIC ${CURL_INCLUDE_DIRS})
  target_compile_definitions(kv_${name} PUBLIC KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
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
# precompiled header, made once and reused by every test program, keeps the
# two CI builds short.
function(kv_test_settings target)
  # The sanitizer build instruments the system's code; the test programs'
  # own code is built plain and unoptimised, to keep builds short.
  if(KV_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
  target_compile_options(${target} PRIVATE -O0)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE KV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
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

function(kv_add_tests_in dir label)
  set(extra_libs ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/tests/*_test.cpp)
  # Helpers: *_fixture.cpp for the headless tests, *_gui_fixture.cpp for the
  # GUI tests (each kind links its own backend).
  file(GLOB helpers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/tests/*_fixture.cpp)
  file(GLOB gui_helpers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/tests/*_gui_fixture.cpp)
  if(gui_helpers)
    list(REMOVE_ITEM helpers ${gui_helpers})
  endif()
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    # GUI tests run on the real (GTK) backend, so only where it is built.
    set(backend kv_shell_headless)
    set(test_helpers ${helpers})
    set(gui FALSE)
    if(base MATCHES "_gui_test$|_gui_data_test$")
      set(gui TRUE)
    endif()
    if(gui)
      if(NOT TARGET kv_shell_gtk)
        continue()
      endif()
      set(backend kv_shell_gtk)
      set(test_helpers ${gui_helpers})
    endif()
    set(exe ${label}_${base})
    add_executable(${exe} ${t} ${test_helpers})
    if(extra_libs)
      target_link_libraries(${exe} PRIVATE ${extra_libs})
    endif()
    # The core's tests link the core alone, the storage layer's the core and
    # the storage layer: what they test calls nothing above.
    if(label STREQUAL "core")
      target_link_libraries(${exe} PRIVATE kv_core)
    elseif(label STREQUAL "storage")
      target_link_libraries(${exe} PRIVATE kv_storage)
    else()
      kv_link_all(${exe} ${backend})
    endif()
    kv_test_settings(${exe})
    # Above core/ and storage/, the test programs' main wires the layers
    # together first, as the program's start-up does.
    if(label STREQUAL "core" OR label STREQUAL "storage")
      target_link_libraries(${exe} PRIVATE GTest::gtest_main)
    else()
      target_link_libraries(${exe} PRIVATE kv_test_main)
    endif()
    # GTK's flags (-pthread) differ from the precompiled header's.
    if(backend STREQUAL kv_shell_headless)
      target_precompile_headers(${exe} REUSE_FROM kv_test_pch)
    endif()
    if(backend STREQUAL kv_shell_gtk)
      target_link_libraries(${exe} PRIVATE PkgConfig::XTST)
      target_compile_definitions(${exe} PRIVATE KV_KIVARO_BIN="$<TARGET_FILE:kivaro>")
      add_dependencies(${exe} kivaro)
    endif()
    # One label each: the test discovery cannot pass a list of them on.
    set(labels ${label})
    set(fixtures "")
    if(base MATCHES "_gui_test$")
      set(labels gui)
    endif()
    if(base MATCHES "_data_test$")
      set(labels data)
      set(fixtures full_data_library)
      target_compile_definitions(${exe} PRIVATE
        KV_DATA_SOURCES_DIR="$<IF:$<BOOL:${KV_DATA_SOURCES}>,${KV_DATA_SOURCES},${PROJECT_SOURCE_DIR}/build/sources>"
        KV_FULL_LIBRARY_DIR="${CMAKE_BINARY_DIR}/data-check/KivaroTushuguan")
    endif()
    # Windows on the full data library: the build tree's library (fonts,
    # tables) with the data build's files over it, as installed.  Its cases
    # share one process (the core starts once per process): one test of
    # both labels.
    if(base MATCHES "_gui_data_test$")
      target_compile_definitions(${exe} PRIVATE KV_BUILD_TREE_LIBRARY_DIR="${CMAKE_BINARY_DIR}/KivaroTushuguan")
      add_test(NAME ${label}.${base} COMMAND ${exe})
      set_tests_properties(${label}.${base} PROPERTIES LABELS "data;gui" RUN_SERIAL TRUE
        FIXTURES_REQUIRED full_data_library TIMEOUT 600
        ENVIRONMENT "KV_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
      continue()
    endif()
    # GUI tests share one X server, its pointer and its keyboard focus: one
    # at a time.
    set(serial ${gui})
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${labels}" RUN_SERIAL ${serial} FIXTURES_REQUIRED "${fixtures}"
                 ENVIRONMENT "KV_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  endforeach()
endfunction()

function(kv_add_subsystem_tests)
  kv_make_test_pch()
  add_library(kv_test_main OBJECT ${PROJECT_SOURCE_DIR}/shell/tests/test_main.cpp)
  kv_test_settings(kv_test_main)
  foreach(s ${KV_SUBSYSTEMS})
    kv_add_tests_in(${s} ${s})
  endforeach()
  kv_add_tests_in(shell shell)
  kv_add_tests_in(builder builder kv_builder)
endfunction()

# The data-library builder's stages: build-time code, kept out of the program.
# Only the build tools (tools/) and the builder's own tests link it.
function(kv_builder_library)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/builder/*.cpp)
  add_library(kv_builder STATIC ${srcs})
  target_include_directories(kv_builder PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kv_builder PUBLIC kv_dict kv_textmodel kv_storage kv_core)
endfunction()
