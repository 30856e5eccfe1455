# Installation and the Debian package (cpack -G DEB from the build folder).
#
# The package holds the two programs, the desktop entry, the icon and the man
# page of velmarix-admin. The libraries the programs link (Qt, fbclient,
# libsodium, libxlsxwriter) become dependencies through dpkg-shlibdeps; the
# embedded engine is a plugin the client library loads at run time, so its
# package is named by hand.
include(GNUInstallDirs)

install(TARGETS velmarix velmarix-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/dist/velmarix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/dist/velmarix.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmarix)

# Man pages go compressed, as Debian has them.
set(VELMARIX_ADMIN_MAN ${PROJECT_SOURCE_DIR}/docs/velmarix-admin.1)
if(EXISTS ${VELMARIX_ADMIN_MAN})
  set(gz ${CMAKE_BINARY_DIR}/man/velmarix-admin.1.gz)
  add_custom_command(OUTPUT ${gz}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND gzip -9 -n -c ${VELMARIX_ADMIN_MAN} > ${gz}
                     DEPENDS ${VELMARIX_ADMIN_MAN} VERBATIM)
  add_custom_target(velmarix_man ALL DEPENDS ${gz})
  # Built with the program it describes, which is what packaging asks for.
  add_dependencies(velmarix-admin velmarix_man)
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# A man page added later shows up at the next configure.
if(EXISTS ${PROJECT_SOURCE_DIR}/docs)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs)
endif()

# "install" and "cpack" take the programs as they are built and do not build
# the whole tree (tests and benchmarks) first: build velmarix and
# velmarix-admin (or everything) before packaging.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmarix)
set(CPACK_PACKAGE_VENDOR "Velmarix")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velmarix developers <dev@velmarix.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop business-application platform on Firebird")
set(CPACK_PACKAGE_DESCRIPTION
    "Administrators describe the data model in a catalogue stored in a Firebird\n"
    "database; the client builds its menus, grids, cards, pickers and access\n"
    "checks from that catalogue at run time. Works with an embedded database\n"
    "file or with a Firebird server. Includes velmarix-admin, which creates,\n"
    "backs up, restores and checks databases, sets user passwords and sets up\n"
    "the database users of desks on a server.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELMARIX_HOME_PAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what dpkg-shlibdeps finds: the embedded engine (libEngine12.so),
# which opens local database files.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core")
# Qt's own dialogs and buttons in Russian.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
