# Install rules and the Debian package.
#   cmake --install BUILD --prefix ROOT   the programs, the menu entry, the icons,
#                                         the AppStream metainfo and the man pages
#   cpack --config BUILD/CPackConfig.cmake -G DEB   (tools/package.sh does it all)
# An installed Quillvane finds <bin>/../share/quillvane beside its folder and
# then keeps each user's journal file in the user's data folder.
include(GNUInstallDirs)

set(QUILLVANE_APP_ID org.quillvane.Quillvane)
target_compile_definitions(quillvane PRIVATE
  QUILLVANE_VERSION="${PROJECT_VERSION}" QUILLVANE_APP_ID="${QUILLVANE_APP_ID}")

install(TARGETS quillvane quillvane-db RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${packaging}/${QUILLVANE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/${QUILLVANE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${packaging}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# Its presence marks the installed layout (see core/common/programpaths.h).
install(FILES ${packaging}/installed-layout DESTINATION ${CMAKE_INSTALL_DATADIR}/quillvane)
install(FILES ${packaging}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillvane)

# Man pages and the changelog go in gzipped at the highest level, without a
# time stamp in the header, as Debian wants them.
function(quillvane_gzip source destination)
  get_filename_component(name ${source} NAME)
  set(copy ${PROJECT_BINARY_DIR}/gz/${name})
  set(output ${copy}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND gzip -9 -n -f ${copy}
    DEPENDS ${source} VERBATIM)
  set_property(GLOBAL APPEND PROPERTY QUILLVANE_GZIPPED ${output})
  install(FILES ${output} DESTINATION ${destination})
endfunction()
quillvane_gzip(${PROJECT_SOURCE_DIR}/man/quillvane.1 ${CMAKE_INSTALL_MANDIR}/man1)
quillvane_gzip(${PROJECT_SOURCE_DIR}/man/quillvane-db.1 ${CMAKE_INSTALL_MANDIR}/man1)
quillvane_gzip(${packaging}/debian/changelog ${CMAKE_INSTALL_DATADIR}/doc/quillvane)
get_property(gzipped GLOBAL PROPERTY QUILLVANE_GZIPPED)
add_custom_target(quillvane_gzipped ALL DEPENDS ${gzipped})

set(CPACK_PACKAGE_NAME quillvane)
set(CPACK_PACKAGE_VENDOR "Quillvane developers")
set(CPACK_PACKAGE_CONTACT "Quillvane developers <support@quillvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "private journals, each behind its own password")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quillvane.org")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_NAME quillvane)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillvane developers <support@quillvane.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis is the summary above; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quillvane keeps private journals on the desktop. Each journal has a name
and its own password and holds dated, timed entries: read them by date,
add, edit, delete and search them, export a journal to a text file or a
word-processor document, and hide the window in the system tray.
.
Every user has one journal file, ~/.local/share/quillvane/Journal.mdb, an
SQLite database that other tools read too. quillvane-db creates and checks
such files.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libsecret is loaded by QtKeychain to reach the system keyring (without it,
# it would look for GNOME's retired keyring library or KWallet): no library
# dependency names it. The libraries linked (yaml-cpp, libzip, libcrypto
# among them) come from the shared-library dependencies.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libsecret-1-0)
# The system's certificates, which a WebDAV server over https is checked
# against; a spelling dictionary for the entry dialog (any hunspell-*
# package provides hunspell-dictionary).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, hunspell-en-us | hunspell-dictionary")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
