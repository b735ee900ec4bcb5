# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian packages and files of data/system-files.manifest (the
# system files the build tree's data library is made from) against their
# pinned versions and SHA-256 sums, and writes into STAMP the versions and
# sums found.  A difference is a warning, not a stop: Debian's point
# releases move these packages on, and a build from the newer files is still
# right, only no longer byte for byte the pinned one (the warning says which
# file moved, so the manifest can be brought up to date).
#   cmake -DMANIFEST=FILE -DSTAMP=FILE -P KivaroSystemFiles.cmake
file(STRINGS "${MANIFEST}" lines REGEX "^(deb|file) ")
set(faults "")
set(found "")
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
    string(APPEND found "deb ${name} ${have}\n")
  elseif(NOT EXISTS "${name}")
    string(APPEND faults "\n  ${name} (${package}) is missing")
  else()
    file(SHA256 "${name}" have)
    string(APPEND found "file ${name} ${have}\n")
    if(NOT have STREQUAL want)
      string(APPEND faults "\n  ${name} (${package}) has SHA-256 ${have}, pinned ${want}")
    endif()
  endif()
endforeach()
if(faults)
  message(WARNING "the system files of the data library differ from ${MANIFEST}:${faults}\n"
                  "The library is made from the installed ones, so it differs from a build from the "
                  "pinned versions: install those, or pin the installed ones in the manifest.")
endif()
file(WRITE "${STAMP}" "${found}")
