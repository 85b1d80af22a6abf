# libcurl for the 32-bit Windows module.
#
# No Windows libcurl exists on the build machine, so the imported target
# CURL::libcurl is made of two parts:
#  - the curl headers of Debian's libcurl4-openssl-dev, which are platform
#    neutral (curl/system.h picks the Windows types under __MINGW32__). Only
#    their curl/ folder is copied into the build tree and put on the include
#    path, never the whole multiarch include folder of the build machine;
#  - an import library generated at build time by dlltool from
#    cmake/libcurl.def, the four easy-interface functions the driver calls,
#    bound to the DLL named by KALVENOR_CURL_DLL (a cache setting of the
#    top-level CMakeLists.txt).

if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES i686-w64-mingw32-dlltool dlltool)
endif()
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "dlltool not found: install binutils-mingw-w64-i686")
endif()

# The folder that holds curl/curl.h on the build machine (Debian keeps it in
# the multiarch include folder). Searched outside the target's sysroot.
find_path(KALVENOR_CURL_HEADER_ROOT
  NAMES curl/curl.h curl/system.h
  PATHS /usr/include/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu
        /usr/include/x86_64-linux-gnu
        /usr/include/i386-linux-gnu
        /usr/include
  NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH
  DOC "Folder whose curl/ subfolder holds the libcurl headers (libcurl4-openssl-dev)")
if(NOT KALVENOR_CURL_HEADER_ROOT)
  message(FATAL_ERROR "curl headers not found: install libcurl4-openssl-dev")
endif()

set(_kalvenor_curl_include "${CMAKE_BINARY_DIR}/curl-include")
file(REMOVE_RECURSE "${_kalvenor_curl_include}")
file(COPY "${KALVENOR_CURL_HEADER_ROOT}/curl" DESTINATION "${_kalvenor_curl_include}")

set(_kalvenor_curl_def "${CMAKE_CURRENT_LIST_DIR}/libcurl.def")
set(_kalvenor_curl_implib "${CMAKE_BINARY_DIR}/curl-lib/libcurl.dll.a")
# Rewritten only when the setting changes, so a new DLL name rebuilds the
# import library.
set(_kalvenor_curl_stamp "${CMAKE_BINARY_DIR}/curl-lib/dll-name.txt")
file(CONFIGURE OUTPUT "${_kalvenor_curl_stamp}" CONTENT "${KALVENOR_CURL_DLL}\n")
add_custom_command(
  OUTPUT "${_kalvenor_curl_implib}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/curl-lib"
  COMMAND ${CMAKE_DLLTOOL} -d "${_kalvenor_curl_def}" -D "${KALVENOR_CURL_DLL}"
          -l "${_kalvenor_curl_implib}"
  DEPENDS "${_kalvenor_curl_def}" "${_kalvenor_curl_stamp}"
  COMMENT "Generating the libcurl import library for ${KALVENOR_CURL_DLL}"
  VERBATIM)
add_custom_target(kalvenor_curl_import_library DEPENDS "${_kalvenor_curl_implib}")

add_library(CURL::libcurl UNKNOWN IMPORTED GLOBAL)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${_kalvenor_curl_implib}"
  INTERFACE_INCLUDE_DIRECTORIES "${_kalvenor_curl_include}")
add_dependencies(CURL::libcurl kalvenor_curl_import_library)

# The headers must describe the 32-bit Windows libcurl: curl/system.h picks
# its types by compiler, and under mingw-w64 they must be the Windows ones.
set(_kalvenor_curl_probe "${CMAKE_BINARY_DIR}/curl-lib/curl_types_probe.c")
file(WRITE "${_kalvenor_curl_probe}" [=[
#include <curl/curl.h>
#if !defined(_WIN32) || !defined(__MINGW32__)
#error "not a mingw-w64 Windows compiler"
#endif
_Static_assert(sizeof(void*) == 4, "a 32-bit target");
_Static_assert(sizeof(curl_off_t) == 8, "curl_off_t is 64-bit");
_Static_assert(sizeof(curl_socket_t) == sizeof(SOCKET), "curl_socket_t is SOCKET");
_Static_assert(sizeof(long) == 4, "options take a 32-bit long");
int main(void) { return 0; }
]=])
try_compile(_kalvenor_curl_types_ok "${CMAKE_BINARY_DIR}/curl-lib/probe"
  SOURCES "${_kalvenor_curl_probe}"
  CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${_kalvenor_curl_include}"
  OUTPUT_VARIABLE _kalvenor_curl_probe_output)
if(NOT _kalvenor_curl_types_ok)
  message(FATAL_ERROR "The curl headers do not give the 32-bit Windows types:\n${_kalvenor_curl_probe_output}")
endif()
