# Install rules (GNUInstallDirs) and the packages CPack makes from them. In a build tree:
#   cmake --install . [--prefix DIR]      the programs, manual pages and documents
#   cpack -G DEB                          tovik_<version>_<arch>.deb
# The release preset builds the programs alone for both.

# Manual pages and the changelog go out compressed, as Debian's policy has them; -n keeps
# the bytes the same from build to build.
set(TOVIK_GZIPPED "")
function(tovik_gzip source)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/gz/${name})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND gzip -9nf ${copy}
                     DEPENDS ${source} VERBATIM)
  set(TOVIK_GZIPPED ${TOVIK_GZIPPED} ${copy}.gz PARENT_SCOPE)
endfunction()
tovik_gzip(${PROJECT_SOURCE_DIR}/doc/tovik.1)
tovik_gzip(${PROJECT_SOURCE_DIR}/doc/tovikcfg.1)
tovik_gzip(${PROJECT_SOURCE_DIR}/doc/tovik.5)
tovik_gzip(${PROJECT_SOURCE_DIR}/dist/changelog)
add_custom_target(tovik_docs ALL DEPENDS ${TOVIK_GZIPPED})
set(gz ${CMAKE_CURRENT_BINARY_DIR}/gz)

# Installed programs are stripped, with or without --strip.
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
install(TARGETS tovik tovikcfg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${gz}/tovik.1.gz ${gz}/tovikcfg.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${gz}/tovik.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# The sysop's guide is the package's README; the repository's README is for developers.
install(FILES doc/GUIDE.md dist/tovik.crontab dist/tovik.service dist/tovik.timer dist/copyright
              ${gz}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY sample/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/sample)

set(CPACK_PACKAGE_NAME tovik)
set(CPACK_PACKAGE_VENDOR "TOVIK developers")
set(CPACK_PACKAGE_CONTACT "TOVIK developers <dev@tovik.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calls and messages graphs for a bulletin board system")
set(CPACK_PACKAGE_DESCRIPTION
    "TOVIK turns the totals of calls and posted messages of a bulletin board\n"
    "system into bar graphs its callers can see. tovik, run from the BBS's batch\n"
    "files, cron or a systemd timer, reads SYSINFO.BBS and USERS.BBS, keeps an\n"
    "80-day history in TOVIK.DAT and writes the graphs as ASCII, ANSI and AVATAR\n"
    "screens and, with --html, as web pages that need nothing else. tovikcfg sets\n"
    "colours, days, goals and paths on a full-screen menu with a live preview.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are the packages of the shared libraries the programs link (ncurses, found
# by dpkg-shlibdeps), and SQLite, which tovik loads at run time for ENiGMA's databases (the
# version that has pragma_table_list); dpkg-shlibdeps cannot see that one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0 (>= 3.37.0)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
