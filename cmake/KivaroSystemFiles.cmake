# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian packages and files of data/system-files.manifest (the
# system files the build tree's data library is made from) against their
# pinned versions and SHA-256 sums, and touches STAMP when all match.
#   cmake -DMANIFEST=FILE -DSTAMP=FILE -P KivaroSystemFiles.cmake
file(STRINGS "${MANIFEST}" lines REGEX "^(deb|file) ")
set(faults "")
set(package "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^(deb|file) ([^ ]+) ([^ ]+)$" whole "${line}")
  if(NOT whole)
    message(FATAL_ERROR "${MANIFEST}: cannot read '${line}'")
  endif()
  set(kind ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  set(want ${CMAKE_MATCH_3})
  if(kind STREQUAL "deb")
    set(package "${name} ${want}")
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${name} OUTPUT_VARIABLE have
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      string(APPEND faults "\n  ${name} is not installed (pinned: ${want})")
    elseif(NOT have STREQUAL want)
      string(APPEND faults "\n  ${name} is at ${have}, pinned at ${want}")
    endif()
  elseif(NOT EXISTS "${name}")
    string(APPEND faults "\n  ${name} (${package}) is missing")
  else()
    file(SHA256 "${name}" have)
    if(NOT have STREQUAL want)
      string(APPEND faults "\n  ${name} (${package}) has SHA-256 ${have}, pinned ${want}")
    endif()
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "the system files of the data library differ from ${MANIFEST}:${faults}\n"
                      "Install the pinned versions, or pin the installed ones in the manifest "
                      "(the library then changes with them).")
endif()
file(TOUCH "${STAMP}")
