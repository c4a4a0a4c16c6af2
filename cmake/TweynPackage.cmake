# The Debian package (cpack -G DEB, or scripts/package.sh): what
# `cmake --install` puts under /usr, with stripped programs, the shared
# library dependencies found by dpkg-shlibdeps and the packages that only
# a run needs (Qt's SQLite driver for the help, Mesa's GL drivers).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tweyn)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Korvane <support@korvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compare two images or two sequences of frames")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.korvane.example/)
# The synopsis and the long description of the control file.
set(CPACK_PACKAGE_DESCRIPTION "Tweyn shows two image files, or two directories of matching frames,
together so that their differences stand out: each image alone, a wiper
dividing the pane between them, a scope box, the two side by side, their
difference with a gain, a heat map or the differing pixels marked, or the
two in timed flicker.

tweyn-compare measures the differences of two images or two frame
sequences without a window, for scripts, CI and render farms.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5sql5-sqlite, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
