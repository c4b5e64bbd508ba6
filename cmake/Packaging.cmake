# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package (`cpack -G DEB` in the build folder): the installed tree under /usr. The
# libraries it needs come from dpkg-shlibdeps over the program and its modules; what the program
# loads or starts at run time without linking it is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillbarrow)
set(CPACK_PACKAGE_VENDOR "Quillbarrow")
set(CPACK_PACKAGE_CONTACT "Quillbarrow developers <packages@quillbarrow.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dual-pane file manager")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillbarrow shows two folders side by side and copies, moves, renames and
deletes between them. It has a viewer for text, binary, hexadecimal and source
code, opens archives (through the 7-Zip engine) and FTP servers as folders,
compares files and folders, and computes checksums.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quillbarrow.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The 7-Zip engine is loaded at run time; the icon theme and the MIME database are read. Qt's SVG
# plug-ins, which draw the program's icon and the theme's scalable icons, come with libqt6svg6,
# which dpkg-shlibdeps names already (the program links Qt SVG).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "p7zip-full, hicolor-icon-theme, shared-mime-info")
# Each of these adds a feature the program does without when it is missing: file metadata,
# operations with other rights, media through libvlc and GStreamer, PDF in the external viewer,
# the icons of folders and files, picture formats, the desktop keyring.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "adwaita-icon-theme, libimage-exiftool-perl, pkexec, libvlc5, vlc-plugin-base, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, qt6-image-formats-plugins, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zathura, zathura-pdf-poppler, gnome-keyring")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianPackageScripts.cmake)
include(CPack)
