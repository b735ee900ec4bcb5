# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CTest before the tests (see kv_discover_suites in
# KivaroModule.cmake): one test per GoogleTest suite of a test program, named
# <program>:<Suite>, that runs the suite's cases in one process.  Set by the
# caller: KV_EXE (the program), KV_LIST (the file that keeps the tests found,
# remade when the program is newer), KV_PROPS (the tests' properties) and
# KV_TIMEOUT (seconds for listing the cases).
if(NOT EXISTS "${KV_EXE}")
  get_filename_component(name "${KV_EXE}" NAME)
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
  return()
endif()
if(NOT EXISTS "${KV_LIST}" OR "${KV_EXE}" IS_NEWER_THAN "${KV_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${KV_LIST}")
  execute_process(COMMAND "${KV_EXE}" --gtest_list_tests
    OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT ${KV_TIMEOUT})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${KV_EXE} failed (${rc}):\n${out}")
  endif()
  get_filename_component(name "${KV_EXE}" NAME)
  string(REPLACE ";" "\\;" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(props "")
  foreach(p IN LISTS KV_PROPS)
    string(APPEND props " [==[${p}]==]")
  endforeach()
  set(script "")
  foreach(line IN LISTS lines)
    # Suites start in the first column ("Suite." or, typed, "Suite/0.  #
    # TypeParam = ..."); their cases are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND script
        "add_test([==[${name}:${suite}]==] [==[${KV_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}:${suite}]==] PROPERTIES${props})\n")
    endif()
  endforeach()
  file(WRITE "${KV_LIST}" "${script}")
endif()
include("${KV_LIST}")
