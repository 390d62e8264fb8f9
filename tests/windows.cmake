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

tovik_test_support(LIBRARIES gtest)

# Every test of tests/<layer>/*_test.cpp, as on Linux, but for those that need what only a
# POSIX host has (below, each with its reason); the Windows twins' own tests
# (*_win32_test.cpp) join the platform's.
set(TOVIK_POSIX_ONLY_TESTS
    # file modes and owners, mounts, accounts: the POSIX host's rules
    common/settings_file_test.cpp platform/dos_files_test.cpp
    # the errno table (the Windows numbers have dos_files_win32_test.cpp)
    platform/dos_error_test.cpp
    # the terminal and the line console by pseudo-terminals and pipes; the lock by fork
    platform/curses_backend_test.cpp platform/line_console_test.cpp platform/run_lock_test.cpp
    # directories' modes, FIFOs, devices, links, accounts
    generator/activity_log_test.cpp generator/data_intake_test.cpp generator/pick_list_test.cpp
    generator/board_source_file_kinds_test.cpp
    # ENiGMA's databases: the Windows build has no SQLite (the end-to-end test checks it says so)
    generator/enigma_source_test.cpp platform/sqlite_library_test.cpp)
function(tovik_windows_tests dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  foreach(posix_only ${TOVIK_POSIX_ONLY_TESTS})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${posix_only})
  endforeach()
  add_executable(${dir}_tests ${sources})
  tovik_set_options(${dir}_tests)
  target_link_libraries(${dir}_tests PRIVATE ${arg_LIBRARIES} test_support gtest_main gmock)
  # Listed when the tests run, not when they are built: the listing runs under Wine too.
  gtest_discover_tests(${dir}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "TOVIK_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                                FIXTURES_REQUIRED wine)
endfunction()
tovik_windows_tests(platform LIBRARIES platform platform_terminal_private)
# localtime_r, which the clock test compares with, is there on request.
target_compile_definitions(platform_tests PRIVATE _POSIX_THREAD_SAFE_FUNCTIONS)
add_executable(hold_file tools/hold_file_win32.cpp)
target_link_options(hold_file PRIVATE -municode)
add_dependencies(platform_tests hold_file)
target_compile_definitions(platform_tests PRIVATE TOVIK_HOLD_FILE_EXE="$<TARGET_FILE:hold_file>")
tovik_windows_tests(common LIBRARIES common)
tovik_windows_tests(generator LIBRARIES generator graph_support)
tovik_windows_tests(menu LIBRARIES menu)
tovik_windows_tests(config LIBRARIES config)

# End-to-end tests of the Windows programs: tests/e2e/test_windows_*.py.
file(GLOB e2e_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_windows_*.py)
foreach(script ${e2e_scripts})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME e2e_${name} COMMAND /usr/bin/python3 ${script})
  # A skipped test ends its script with 77, as on Linux (skipping_main.py).
  set_tests_properties(e2e_${name} PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77 FIXTURES_REQUIRED wine ENVIRONMENT
    "TOVIK_BIN=$<TARGET_FILE:tovik>;TOVIKCFG_BIN=$<TARGET_FILE:tovikcfg>;TOVIK_LINUX_BUILD_DIR=${PROJECT_SOURCE_DIR}/build/default;TOVIK_BUILD_DIR=${PROJECT_BINARY_DIR};TOVIK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endforeach()

# After the last test under Wine: its server ended and the directory it keeps in /tmp removed.
add_test(NAME wine_stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine_run.sh --stop)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
