# SPDX-License-Identifier: GPL-3.0-or-later
# Installing Kivaro like a desktop program, and its two Debian packages.
#
#   cmake --install <build> --prefix <prefix> --strip
#
#   program (component "program", package kivaro):
#   <prefix>/bin/kivaro
#   <prefix>/share/applications/org.kivaro.Kivaro.desktop
#   <prefix>/share/mime/packages/kivaro.xml     the .kivaro and flashcard types
#   <prefix>/share/metainfo/org.kivaro.Kivaro.metainfo.xml
#   <prefix>/share/icons/hicolor/<N>x<N>/apps/org.kivaro.Kivaro.png, scalable/apps/org.kivaro.Kivaro.svg
#   <prefix>/share/man/man1/kivaro.1.gz
#   <prefix>/share/doc/kivaro/copyright, changelog.Debian.gz
#   data library (component "data", package kivaro-data, the same on every
#   architecture):
#   <prefix>/share/kivaro/KivaroTushuguan/      with the licence of every
#                                              source beside what was
#                                              derived from it
#   <prefix>/share/doc/kivaro-data/copyright, changelog.Debian.gz
#
# The library leaves out the faces that Debian's font packages hold (see
# cmake/KivaroInstallLibrary.cmake): the program opens them where those
# packages put them (windows/ch_fontfile.cpp), and the package depends on
# them.  The program finds the library from its own location
# (<bin>/../share/kivaro), and writes nothing there: its preferences, logs,
# caches and recovery files live in the XDG folders.  `cpack -G DEB` in the
# build folder makes both packages (prefix /usr).

set(KV_DESKTOP_SRC ${PROJECT_SOURCE_DIR}/data/desktop)
set(KV_PACKAGE_SRC ${PROJECT_SOURCE_DIR}/data/debian)
set(KV_ICONS ${CMAKE_BINARY_DIR}/icons/hicolor)
set(KV_APP_ID org.kivaro.Kivaro)

# The release (version, revision, date and time): cmake/KivaroRelease.cmake.

# The icon, drawn by the project's own generator (the logo's seal).
add_custom_command(OUTPUT ${KV_ICONS}/scalable/apps/${KV_APP_ID}.svg
  COMMAND kvicons ${KV_ICONS}
  DEPENDS kvicons
  COMMENT "Drawing the program's icons")
# The manual page and the changelog, compressed as Debian keeps them (gzip
# -9 without a name or time stamp, so that a rebuild gives the same bytes).
configure_file(${PROJECT_SOURCE_DIR}/data/man/kivaro.1.in ${CMAKE_BINARY_DIR}/desktop/kivaro.1 @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/desktop/kivaro.1.gz ${CMAKE_BINARY_DIR}/desktop/changelog.Debian.gz
  COMMAND sh -c "gzip -9nc kivaro.1 > kivaro.1.gz"
  COMMAND sh -c "gzip -9nc \"$1\" > changelog.Debian.gz" sh ${KV_PACKAGE_SRC}/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/desktop/kivaro.1 ${KV_PACKAGE_SRC}/changelog
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/desktop
  VERBATIM
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(desktop_files ALL DEPENDS ${KV_ICONS}/scalable/apps/${KV_APP_ID}.svg
                                            ${CMAKE_BINARY_DIR}/desktop/kivaro.1.gz)
# Everything `cmake --install` copies or runs, without the tests:
#   cmake --build <build> --target installable && cmake --install <build>
add_custom_target(installable DEPENDS kivaro kvdatabuild datalib desktop_files)

configure_file(${KV_DESKTOP_SRC}/${KV_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/desktop/${KV_APP_ID}.metainfo.xml @ONLY)

install(TARGETS kivaro RUNTIME DESTINATION bin COMPONENT program)
install(FILES ${KV_DESKTOP_SRC}/${KV_APP_ID}.desktop DESTINATION share/applications COMPONENT program)
install(FILES ${KV_DESKTOP_SRC}/kivaro-mime.xml DESTINATION share/mime/packages RENAME kivaro.xml
        COMPONENT program)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${KV_APP_ID}.metainfo.xml DESTINATION share/metainfo
        COMPONENT program)
install(DIRECTORY ${KV_ICONS} DESTINATION share/icons COMPONENT program)
install(FILES ${CMAKE_BINARY_DIR}/desktop/kivaro.1.gz DESTINATION share/man/man1 COMPONENT program)
# One copyright file for both packages: the program and every data source.
foreach(component_package program:kivaro data:kivaro-data)
  string(REPLACE ":" ";" pair ${component_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${KV_PACKAGE_SRC}/copyright ${CMAKE_BINARY_DIR}/desktop/changelog.Debian.gz
          DESTINATION share/doc/${package} COMPONENT ${component})
endforeach()

# The data library: the build tree's, completed by the full data build when
# it holds none yet (see cmake/KivaroInstallLibrary.cmake).
install(CODE "
  set(KV_BINARY_DIR \"${CMAKE_BINARY_DIR}\")
  set(KV_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(KV_DATA_SOURCES \"${KV_DATA_SOURCES}\")
  set(KV_DATABUILD \"$<TARGET_FILE:kvdatabuild>\")
" COMPONENT data)
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/KivaroInstallLibrary.cmake COMPONENT data)

# ---- the Debian packages -----------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivaro)
set(CPACK_PACKAGE_VENDOR "The Kivaro developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program data)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KV_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Kivaro developers <developers@kivaro.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(kv_package_version "${PROJECT_VERSION}-${KV_PACKAGE_REVISION}")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME kivaro)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "read, write and study Chinese
An editor for texts that mix hanzi, pinyin and English, with Chinese-English,
character and English-Chinese dictionaries looked up by pointing, characters
drawn from their strokes with stroke-order animation and handwriting
recognition, conversions, exports and flashcards.")
# The libraries it links are read off the program by dpkg-shlibdeps; libcurl
# is opened at run time (update checks and downloads), and ICU when first
# needed (the major version built against: its soname), so they are named
# here, with the two faces it draws pinyin and hanzi with.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
string(REGEX MATCH "^[0-9]+" kv_icu_major "${ICU_icu-uc_VERSION}")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
    "kivaro-data (= ${kv_package_version}), libcurl4 | libcurl3-gnutls, libicu${kv_icu_major}, fonts-arphic-uming, fonts-sil-gentiumplus")
# The desktop's menus, file types and icons are refreshed by these packages'
# triggers when they are installed.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, hicolor-icon-theme, xdg-utils")

set(CPACK_DEBIAN_DATA_PACKAGE_NAME kivaro-data)
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DATA_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DATA_DESCRIPTION "data library of Kivaro
The dictionaries (Chinese-English, characters, English-Chinese), character
stroke descriptions, code tables, help texts, pictures and bitmap fonts that
the Kivaro program reads, built from open data.  The licence of each source
is kept beside the data derived from it.")
# gzip: xz takes minutes over the dictionaries and saves little on them.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
# The packages' file times are the release's (SOURCE_DATE_EPOCH, unless the
# caller sets one of its own).
configure_file(${PROJECT_SOURCE_DIR}/cmake/KivaroCPackTime.cmake.in ${CMAKE_BINARY_DIR}/KivaroCPackTime.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/KivaroCPackTime.cmake)
include(CPack)

# The manual page against the program's own options and exit statuses.
add_test(NAME shell.ManualPageMatchesTheProgram
  COMMAND bash ${PROJECT_SOURCE_DIR}/shell/tests/check_manual.sh $<TARGET_FILE:kivaro> ${CMAKE_BINARY_DIR}/desktop/kivaro.1)
set_tests_properties(shell.ManualPageMatchesTheProgram PROPERTIES LABELS shell TIMEOUT 60)

# The install test (label "install"): needs the full data library of the
# data check, and an X display (scripts/test.sh runs it under Xvfb).  It
# builds the program a second time (in <build>-second) to compare.
add_test(NAME install.InstalledProgramRunsAndPackages
  COMMAND bash ${PROJECT_SOURCE_DIR}/shell/tests/install.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/install-check)
set_tests_properties(install.InstalledProgramRunsAndPackages PROPERTIES
  LABELS install FIXTURES_REQUIRED full_data_library RUN_SERIAL ON TIMEOUT 1800)
