# What `cmake --install` puts where, and the Debian package CPack makes of it (packaging/README.md
# says why CPack). The desktop entry, the metainfo and the icons share one reverse-DNS name.
set(QP_APP_ID org.quillpost.Quillpost)

install(TARGETS quillpost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES assets/${QP_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES assets/${QP_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY assets/icon/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Debian keeps man pages and changelogs compressed with gzip -9n (no name, no time: the same bytes
# every build). Made when CMake configures, so installing needs nothing but the program built.
foreach(source assets/quillpost.1 packaging/changelog)
    get_filename_component(name ${source} NAME)
    set(compressed ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
    execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${source}
        OUTPUT_FILE ${compressed} COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/packaging/quillpost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian wants the copyright file and the changelog under /usr/share/doc/<package>.
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB in the build folder makes quillpost_<version>_<arch>.deb from what is built: installing
# would otherwise build every test program first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillpost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillpost developers <quillpost@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send one plain-text e-mail through an SMTP server")
set(CPACK_PACKAGE_DESCRIPTION "A small window that sends one plain-text e-mail through the SMTP server
you name, encrypted with TLS or STARTTLS where the server offers it, with a
login whose password is kept in the desktop's keyring. It opens from mailto:
links with the recipients, subject and message filled in.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# QtKeychain opens the Secret Service's library at run time, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0")
# Lintian wants the control files owned by root and 0644 / 0755; CPack makes them so with this.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
