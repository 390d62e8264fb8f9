# One place for the language level, include root and warnings of every target.
function(tovik_set_options target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         $<$<BOOL:${TOVIK_WERROR}>:-Werror>)
endfunction()

# A directory's library is every .cpp in it except main.cpp, and of a host's twins
# (name_posix.cpp, name_win32.cpp) the one for the host built for. POSIX_ONLY names further
# files that only POSIX hosts build.
function(tovik_directory_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "POSIX_ONLY")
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
