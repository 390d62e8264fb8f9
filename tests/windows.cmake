# The tests of the Windows build, run on this machine under Wine (the toolchain's emulator).
#
# GoogleTest is built from Debian's sources for the target. The unit tests are those of the
# parts both hosts share, and of the Windows twins; the end-to-end tests compare the Windows
# programs with the Linux ones of the default preset's build, which must be built first.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(TOVIK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${TOVIK_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are missing in ${TOVIK_GOOGLETEST_SOURCE} "
                      "(Debian package googletest; scripts/setup.sh installs it)")
endif()
add_subdirectory(${TOVIK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its own sources are not held to our warnings.
foreach(target gtest gtest_main gmock gmock_main)
  if(TARGET ${target})
    target_compile_options(${target} PRIVATE -w)
  endif()
endforeach()
include(GoogleTest)

add_library(test_support STATIC support/bbs_files.cpp support/scripted_console.cpp
                                support/screen_rows.cpp support/temp_dir.cpp)
tovik_set_options(test_support)
target_link_libraries(test_support PUBLIC common platform gtest)

set(TOVIK_WINDOWS_UNIT_TESTS
    platform/ascii_case_test.cpp platform/clock_test.cpp platform/console_test.cpp
    platform/cp437_test.cpp platform/console_key_event_test.cpp platform/key_decoder_test.cpp
    platform/listing_cache_test.cpp platform/terminal_test.cpp)
file(GLOB windows_twin_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/*_win32_test.cpp)
add_executable(platform_tests ${TOVIK_WINDOWS_UNIT_TESTS} ${windows_twin_tests})
tovik_set_options(platform_tests)
# localtime_r, which the clock test compares with, is there on request.
target_compile_definitions(platform_tests PRIVATE _POSIX_THREAD_SAFE_FUNCTIONS)
target_link_libraries(platform_tests PRIVATE platform test_support gtest_main gmock)
add_executable(hold_file tools/hold_file_win32.cpp)
target_link_options(hold_file PRIVATE -municode)
add_dependencies(platform_tests hold_file)
target_compile_definitions(platform_tests PRIVATE TOVIK_HOLD_FILE_EXE="$<TARGET_FILE:hold_file>")
# The layers above platform/, on the Windows files and clock: their tests that need no
# POSIX-only test support (mounts, accounts, signals).
function(tovik_windows_tests dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TESTS;LIBRARIES")
  list(TRANSFORM arg_TESTS PREPEND ${dir}/)
  add_executable(${dir}_tests ${arg_TESTS})
  tovik_set_options(${dir}_tests)
  target_link_libraries(${dir}_tests PRIVATE ${arg_LIBRARIES} test_support gtest_main gmock)
  gtest_discover_tests(${dir}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "TOVIK_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                                FIXTURES_REQUIRED wine)
endfunction()
tovik_windows_tests(common LIBRARIES common
                    TESTS command_line_test.cpp scale_label_test.cpp text_helpers_test.cpp)
tovik_windows_tests(generator LIBRARIES generator
                    TESTS ansi_screen_test.cpp avatar_screen_test.cpp graph_canvas_test.cpp
                          html_screen_test.cpp run_driver_test.cpp)
tovik_windows_tests(menu LIBRARIES menu TESTS line_editor_test.cpp menu_bar_test.cpp
                                              window_test.cpp)
tovik_windows_tests(config LIBRARIES config TESTS config_app_test.cpp preview_test.cpp)

# Listed when the tests run, not when they are built: the listing runs under Wine too.
gtest_discover_tests(platform_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     PROPERTIES ENVIRONMENT "TOVIK_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                                FIXTURES_REQUIRED wine)

# End-to-end tests of the Windows programs: tests/e2e/test_windows_*.py.
file(GLOB e2e_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_windows_*.py)
foreach(script ${e2e_scripts})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME e2e_${name} COMMAND /usr/bin/python3 ${script})
  set_tests_properties(e2e_${name} PROPERTIES TIMEOUT 900 FIXTURES_REQUIRED wine ENVIRONMENT
    "TOVIK_BIN=$<TARGET_FILE:tovik>;TOVIKCFG_BIN=$<TARGET_FILE:tovikcfg>;TOVIK_LINUX_BUILD_DIR=${PROJECT_SOURCE_DIR}/build/default;TOVIK_BUILD_DIR=${PROJECT_BINARY_DIR};TOVIK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endforeach()

# After the last test under Wine: its server ended and the directory it keeps in /tmp removed.
add_test(NAME wine_stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine_run.sh --stop)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
