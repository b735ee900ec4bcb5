# SPDX-License-Identifier: GPL-3.0-or-later
# The release: the package changelog's newest entry gives the package
# revision (KV_PACKAGE_REVISION), the date of the release (KV_RELEASE_DATE:
# metadata, manual page; KV_RELEASE_DATE_TEXT: the program's About window and
# product line) and its time (KV_SOURCE_DATE_EPOCH: the packages'
# file times, the help PDF's date), so that they do not move with every
# build.  Its version must be the project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/debian/changelog kv_changelog_heads REGEX "^kivaro \\(")
list(GET kv_changelog_heads 0 kv_changelog_head)
if(NOT kv_changelog_head MATCHES "^kivaro \\(([^)-]+)-([^)]+)\\)")
  message(FATAL_ERROR "data/debian/changelog: no version in '${kv_changelog_head}'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "data/debian/changelog is at ${CMAKE_MATCH_1}, the project at ${PROJECT_VERSION}: "
                      "add an entry for the new version")
endif()
set(KV_PACKAGE_REVISION ${CMAKE_MATCH_2})
file(STRINGS ${PROJECT_SOURCE_DIR}/data/debian/changelog kv_changelog_trailers REGEX "^ -- ")
list(GET kv_changelog_trailers 0 kv_changelog_trailer)
set(kv_months_of_year Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT kv_changelog_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "data/debian/changelog: no date in '${kv_changelog_trailer}'")
endif()
set(kv_day ${CMAKE_MATCH_1})
set(kv_year ${CMAKE_MATCH_3})
set(kv_month_name ${CMAKE_MATCH_2})
list(FIND kv_months_of_year ${CMAKE_MATCH_2} kv_month)
if(kv_month LESS 0)
  message(FATAL_ERROR "data/debian/changelog: no month '${CMAKE_MATCH_2}'")
endif()
math(EXPR kv_month "${kv_month} + 1")
foreach(part kv_day kv_month)
  if(${part} LESS 10)
    string(REGEX REPLACE "^0*" "0" ${part} ${${part}})
  endif()
endforeach()
set(KV_RELEASE_DATE "${kv_year}-${kv_month}-${kv_day}")
# The same date as the program shows it ("Dec 17 2026", the day padded with a
# space below 10, as C's __DATE__ writes it): the release's, not the day the
# compiler ran.
string(REGEX REPLACE "^0" "" kv_day_number "${kv_day}")
if(kv_day_number LESS 10)
  set(kv_day_number " ${kv_day_number}")
endif()
set(KV_RELEASE_DATE_TEXT "${kv_month_name} ${kv_day_number} ${kv_year}")
# The time of the release, for the packages' file times: two builds of one
# commit give the same packages.
if(NOT kv_changelog_trailer MATCHES ">  (.*)$")
  message(FATAL_ERROR "data/debian/changelog: no time in '${kv_changelog_trailer}'")
endif()
execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%s OUTPUT_VARIABLE KV_SOURCE_DATE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT KV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "data/debian/changelog: cannot read the time '${CMAKE_MATCH_1}'")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog)

