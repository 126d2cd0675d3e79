# Installation and the Debian package.
#
# Every program finds the others beside itself (velmora starts velmora-app,
# which starts velmora-ssh, which starts murmel, which loads murmel-dialogs.so),
# each by the resolved path of its own executable. So all of them go into one
# private folder,
# <libexecdir>/velmora, and <bindir> gets relative symbolic links to the three
# programs: the kernel resolves them, so a program started through its link
# still finds the others in the private folder.
include(GNUInstallDirs)

set(VELMORA_PROGRAM_DIR "${CMAKE_INSTALL_LIBEXECDIR}/velmora")

install(TARGETS velmora velmora-app murmel velmora-ssh RUNTIME DESTINATION "${VELMORA_PROGRAM_DIR}")
install(TARGETS murmel_dialog_module LIBRARY DESTINATION "${VELMORA_PROGRAM_DIR}")

# Relative links keep working under whatever prefix the tree is installed to.
file(RELATIVE_PATH velmora_bin_to_programs "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${VELMORA_PROGRAM_DIR}")
set(velmora_link_dir "${CMAKE_BINARY_DIR}/install-links")
file(MAKE_DIRECTORY "${velmora_link_dir}")
foreach(program velmora murmel velmora-ssh)
  file(CREATE_LINK "${velmora_bin_to_programs}/${program}" "${velmora_link_dir}/${program}"
       SYMBOLIC)
  install(FILES "${velmora_link_dir}/${program}" DESTINATION "${CMAKE_INSTALL_BINDIR}")
endforeach()

install(FILES resources/desktop/io.karvo.Velmora.desktop
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES resources/desktop/io.karvo.Velmora.metainfo.xml
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES resources/icons/io.karvo.Velmora.svg
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
foreach(size 16 32 48 64 128 256)
  install(FILES "resources/icons/${size}x${size}/io.karvo.Velmora.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
install(FILES docs/man/velmora.1 docs/man/murmel.1 docs/man/velmora-ssh.1
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# Not GNUInstallDirs' libdir, which is multiarch on Debian: systemd reads user
# units from <prefix>/lib/systemd/user, for /usr and /usr/local alike.
install(FILES resources/systemd/velmora-headless@.service DESTINATION lib/systemd/user)

# cpack -G DEB
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR Karvo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SSH tunnel manager with a password helper")
# One quoted text without semicolons: CPack would cut it at each one as a list.
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora keeps SSH tunnels open: a tree of SSH servers, their port forwards and
the servers chained behind them, connected again when they drop. It runs the
OpenSSH client for every server. Murmel, its password helper, remembers
passwords, encrypted. velmora --headless runs without a desktop.")
set(VELMORA_PACKAGE_CONTACT "Karvo <velmora@karvo.io>"
    CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGE_CONTACT "${VELMORA_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The libraries the programs link are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Only what the programs start rather than link needs naming: velmora-ssh runs
# OpenSSH's ssh.
set(CPACK_DEBIAN_PACKAGE_DEPENDS openssh-client)
include(CPack)
