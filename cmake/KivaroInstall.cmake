# Installing Kivaro like a desktop program, and its Debian package.
#
#   cmake --install <build> --prefix <prefix>
#
#   <prefix>/bin/kivaro
#   <prefix>/share/kivaro/KivaroTushuguan/      the data library, with the
#                                              licence of every source beside
#                                              what was derived from it
#   <prefix>/share/applications/kivaro.desktop
#   <prefix>/share/mime/packages/kivaro.xml     the .kivaro and flashcard types
#   <prefix>/share/metainfo/org.kivaro.Kivaro.metainfo.xml
#   <prefix>/share/icons/hicolor/<N>x<N>/apps/kivaro.png, scalable/apps/kivaro.svg
#
# The program finds the library from its own location (<bin>/../share/kivaro),
# and writes nothing there: its preferences, logs, caches and recovery files
# live in the XDG folders.  `cpack -G DEB` in the build folder makes the
# package (prefix /usr), whose dependencies dpkg-shlibdeps reads off the
# program.

set(KV_DESKTOP_SRC ${PROJECT_SOURCE_DIR}/data/desktop)
set(KV_ICONS ${CMAKE_BINARY_DIR}/icons/hicolor)

# The icon, drawn by the project's own generator (the logo's seal).
add_custom_command(OUTPUT ${KV_ICONS}/scalable/apps/kivaro.svg
  COMMAND kvicons ${KV_ICONS}
  DEPENDS kvicons
  COMMENT "Drawing the program's icons")
add_custom_target(desktop_files ALL DEPENDS ${KV_ICONS}/scalable/apps/kivaro.svg)
# Everything `cmake --install` copies or runs, without the tests:
#   cmake --build <build> --target installable && cmake --install <build>
add_custom_target(installable DEPENDS kivaro kvdatabuild datalib desktop_files)

# The release date of the metadata follows SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP KV_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${KV_DESKTOP_SRC}/org.kivaro.Kivaro.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/desktop/org.kivaro.Kivaro.metainfo.xml @ONLY)

install(TARGETS kivaro RUNTIME DESTINATION bin)
install(FILES ${KV_DESKTOP_SRC}/kivaro.desktop DESTINATION share/applications)
install(FILES ${KV_DESKTOP_SRC}/kivaro-mime.xml DESTINATION share/mime/packages RENAME kivaro.xml)
install(FILES ${CMAKE_BINARY_DIR}/desktop/org.kivaro.Kivaro.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${KV_ICONS} DESTINATION share/icons)

# The data library: the build tree's, completed by the full data build when
# it holds none yet (see cmake/KivaroInstallLibrary.cmake).
install(CODE "
  set(KV_BINARY_DIR \"${CMAKE_BINARY_DIR}\")
  set(KV_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(KV_DATA_SOURCES \"${KV_DATA_SOURCES}\")
  set(KV_DATABUILD \"$<TARGET_FILE:kvdatabuild>\")
")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/KivaroInstallLibrary.cmake)

# ---- the Debian package ------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivaro)
set(CPACK_PACKAGE_VENDOR "The Kivaro developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Read, write and study Chinese")
set(CPACK_PACKAGE_DESCRIPTION
    "An editor for texts that mix hanzi, pinyin and English, with Chinese-English, character and\n\
English-Chinese dictionaries looked up by pointing, characters drawn from their strokes with\n\
stroke-order animation and handwriting recognition, conversions, exports and flashcards.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Kivaro developers <developers@kivaro.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The desktop's menus, file types and icons are refreshed by these packages'
# triggers when they are installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, hicolor-icon-theme, xdg-utils")
# gzip: xz takes minutes over the dictionaries and saves little on them.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The install test (label "install"): needs the full data library of the
# data check, and an X display (scripts/test.sh runs it under Xvfb).
add_test(NAME install.InstalledProgramRunsAndPackages
  COMMAND bash ${PROJECT_SOURCE_DIR}/shell/tests/install.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/install-check)
set_tests_properties(install.InstalledProgramRunsAndPackages PROPERTIES
  LABELS install FIXTURES_REQUIRED full_data_library RUN_SERIAL ON TIMEOUT 900)
