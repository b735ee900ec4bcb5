# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the data library into <prefix>/share/kivaro/KivaroTushuguan.
# Run by `cmake --install` (and CPack) with KV_BINARY_DIR, KV_SOURCE_DIR,
# KV_DATA_SOURCES and KV_DATABUILD set.
#
# The build tree's library holds the project's own files and tables; the
# dictionaries, descriptions and other data built from the open data come
# from the first of:
#   - the build tree's library itself, when the full data build already
#     completed there (scripts/run.sh builds it so);
#   - the full data build of this build tree's data check (ctest -L data);
#   - a full data build made now into the build tree's library, from the
#     source cache (fetched first by scripts/fetch-data.sh when incomplete).
# Files that the program writes at run time are never copied.

set(library ${KV_BINARY_DIR}/KivaroTushuguan)
set(checked ${KV_BINARY_DIR}/data-check/KivaroTushuguan)
set(stamp K4DB/databuild.stamp)
set(destination "${CMAKE_INSTALL_PREFIX}/share/kivaro")

if(NOT EXISTS ${library}/K4DB)
  message(FATAL_ERROR "the build tree holds no data library (${library}): build first")
endif()

set(built_elsewhere "")
if(NOT EXISTS ${library}/${stamp})
  if(EXISTS ${checked}/${stamp})
    set(built_elsewhere ${checked})
  else()
    message(STATUS "Building the data library from open data (once)")
    execute_process(COMMAND bash ${KV_SOURCE_DIR}/scripts/fetch-data.sh ${KV_DATA_SOURCES}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "fetching the open data failed (${status})")
    endif()
    execute_process(COMMAND ${KV_DATABUILD} --sources ${KV_DATA_SOURCES}
                            --manifest ${KV_SOURCE_DIR}/data/sources.manifest
                            --project ${KV_SOURCE_DIR}/data/dict --library ${library}
                            --work ${KV_BINARY_DIR}/databuild --if-changed
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the data build failed (${status})")
    endif()
  endif()
endif()

set(runtime_files PATTERN "error_log.kivaro" EXCLUDE PATTERN "modification_log.kivaro" EXCLUDE
                  PATTERN ".kivaro_autorecovery*" EXCLUDE PATTERN "*.tmp" EXCLUDE)
# The faces the build tree's library copies from Debian's font packages
# (fonts-arphic-uming, fonts-sil-gentiumplus) stay in those packages: the
# installed program opens them there, and the package depends on them.  The
# bitmap fonts drawn from unifont and Hanazono are data of the library's own.
set(system_faces REGEX "/Fonts/(uming\\.ttc|uming\\.LICENSE|GentiumPlus-1\\.502)$" EXCLUDE)
file(INSTALL ${library} DESTINATION "${destination}" ${runtime_files} ${system_faces})
if(built_elsewhere)
  file(INSTALL ${built_elsewhere} DESTINATION "${destination}" ${runtime_files} ${system_faces})
endif()

# A plain install (not a package being staged) refreshes the desktop's
# databases under the prefix when their tools are there; a package leaves
# that to the triggers of the packages that own them.  What the tools write
# is part of the install: the manifest lists it, so that nothing the install
# wrote is left out of it.
if(("$ENV{DESTDIR}" STREQUAL "") AND NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
  set(share "${CMAKE_INSTALL_PREFIX}/share")
  find_program(KV_UPDATE_MIME update-mime-database)
  find_program(KV_UPDATE_DESKTOP update-desktop-database)
  set(written "")
  if(KV_UPDATE_MIME)
    execute_process(COMMAND ${KV_UPDATE_MIME} "${share}/mime")
    # The whole database but its sources (packages/).
    file(GLOB_RECURSE database LIST_DIRECTORIES false RELATIVE "${share}/mime" "${share}/mime/*")
    foreach(file IN LISTS database)
      if(NOT file MATCHES "^packages/")
        list(APPEND written "${share}/mime/${file}")
      endif()
    endforeach()
  endif()
  if(KV_UPDATE_DESKTOP)
    execute_process(COMMAND ${KV_UPDATE_DESKTOP} "${share}/applications")
    if(EXISTS "${share}/applications/mimeinfo.cache")
      list(APPEND written "${share}/applications/mimeinfo.cache")
    endif()
  endif()
  foreach(file IN LISTS written)
    message(STATUS "Written: ${file}")
  endforeach()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${written})
endif()
