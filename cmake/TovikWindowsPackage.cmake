# The Windows build's package: cpack -G ZIP in the windows preset's build tree makes
# tovik-<version>-win64.zip with both programs, the README, the manual pages and the licence as
# text, all with CR LF line ends for Notepad and the like, and the sample directory.
find_program(TOVIK_MANDOC mandoc)
if(NOT TOVIK_MANDOC)
  message(FATAL_ERROR "mandoc is missing (Debian package mandoc; scripts/setup.sh installs it)")
endif()
set(text ${CMAKE_CURRENT_BINARY_DIR}/text)
set(TOVIK_PAGE_SED ${CMAKE_CURRENT_LIST_DIR}/windows_page.sed)
set(TOVIK_TEXTS "")
# source: a manual page in doc/, or a text file; out: the text file's name.
function(tovik_text source out)
  get_filename_component(ext ${source} EXT)
  if(NOT ext MATCHES "^\\.[1-9]$")
    set(render "cat '${source}'")
  else()
    # The page's Windows text (windows_page.sed), its overstrikes (bold, underline) dropped.
    set(render "sed -f '${TOVIK_PAGE_SED}' '${source}' | '${TOVIK_MANDOC}' -T ascii | sed -e 's/.\\x08//g'")
  endif()
  add_custom_command(OUTPUT ${text}/${out}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${text}
                     COMMAND sh -c "set -e; ${render} | sed -e 's/$/\\r/' > '${text}/${out}'"
                     DEPENDS ${source} ${TOVIK_PAGE_SED} VERBATIM)
  set(TOVIK_TEXTS ${TOVIK_TEXTS} ${text}/${out} PARENT_SCOPE)
endfunction()
tovik_text(${PROJECT_SOURCE_DIR}/dist/windows/README.TXT README.TXT)
tovik_text(${PROJECT_SOURCE_DIR}/doc/tovik.1 TOVIK.TXT)
tovik_text(${PROJECT_SOURCE_DIR}/doc/tovikcfg.1 TOVIKCFG.TXT)
tovik_text(${PROJECT_SOURCE_DIR}/doc/tovik.5 TOVIKDAT.TXT)
tovik_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.TXT)
add_custom_target(tovik_texts ALL DEPENDS ${TOVIK_TEXTS})

install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
install(TARGETS tovik tovikcfg RUNTIME DESTINATION .)
install(FILES ${TOVIK_TEXTS} DESTINATION .)
install(DIRECTORY sample/ DESTINATION sample)

set(CPACK_PACKAGE_NAME tovik)
set(CPACK_PACKAGE_VENDOR "TOVIK developers")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME tovik-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
# The files at the top of the ZIP, so that unpacking it into C:\TOVIK gives C:\TOVIK\tovik.exe,
# as README.TXT has it.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
