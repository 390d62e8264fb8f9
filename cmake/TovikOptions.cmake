# One place for the language level and warnings of every target.
function(tovik_set_options target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                         -Wsign-conversion
                         $<$<BOOL:${TOVIK_WERROR}>:-Werror>)
endfunction()

# A library's headers are found through an include root of its own that holds only its
# directory (dir, from the top of the sources; a link to it in the build tree), so a target
# sees the headers of the libraries it links and no others: a layer that includes a header
# of one it may not use does not compile.
# With FILES, the root holds links to those files of dir only.
function(tovik_include_root target dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "FILES")
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  if(arg_FILES)
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/${dir})
    foreach(name ${arg_FILES})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir}/${name} ${root}/${dir}/${name} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${root}/${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL INTERFACE_LIBRARY)
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# The tests' support: test_support for every layer, and graph_support (the generator's tests'
# shared code: the screen writers' fixtures and the run handed to the code under test) for the
# generator's tests only.
function(tovik_test_support)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "LIBRARIES")
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  add_library(test_support STATIC ${sources})
  tovik_set_options(test_support)
  target_link_libraries(test_support PUBLIC common platform ${arg_LIBRARIES})
  # The scripted console decodes keys as the terminal does.
  target_link_libraries(test_support PRIVATE platform_terminal_private)
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/tests/support
       ${PROJECT_SOURCE_DIR}/tests/support/*.h)
  set(generator_headers graph_screens.h test_run.h)
  list(REMOVE_ITEM headers ${generator_headers})
  tovik_include_root(test_support tests/support FILES ${headers})
  add_library(graph_support INTERFACE)
  target_link_libraries(graph_support INTERFACE generator test_support)
  tovik_include_root(graph_support tests/support FILES ${generator_headers})
endfunction()

# A directory's library is every .cpp in it except main.cpp, and of a host's twins
# (name_posix.cpp, name_win32.cpp) the one for the host built for. POSIX_ONLY names further
# files that only POSIX hosts build. PRIVATE_HEADERS names headers of the directory that only
# its own sources see: they are left out of its include root and found through one of their
# own, which the library's tests and tools reach by linking <name>_private.
function(tovik_directory_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "POSIX_ONLY;PRIVATE_HEADERS")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
    foreach(file ${arg_POSIX_ONLY})
      list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    endforeach()
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  add_library(${name} STATIC ${sources})
  tovik_set_options(${name})
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT arg_PRIVATE_HEADERS)
    tovik_include_root(${name} ${dir})
    return()
  endif()
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(REMOVE_ITEM headers ${arg_PRIVATE_HEADERS})
  tovik_include_root(${name} ${dir} FILES ${headers})
  add_library(${name}_private INTERFACE)
  target_link_libraries(${name}_private INTERFACE ${name})
  tovik_include_root(${name}_private ${dir} FILES ${arg_PRIVATE_HEADERS})
  target_include_directories(${name} PRIVATE ${PROJECT_BINARY_DIR}/include/${name}_private)
endfunction()

# Debian's hardening flags (dpkg-buildflags with hardening=+all on Debian 12), for every target
# of the build: fortified string and memory functions, the strong stack protector, read-only
# relocations bound at start, and PIE.
macro(tovik_harden)
  include(CheckPIESupported)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endmacro()
