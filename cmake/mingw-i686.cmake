# Toolchain for the 32-bit Windows module, cross-built with Debian's mingw-w64
# (g++-mingw-w64-i686). Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KALVENOR_MINGW_PREFIX i686-w64-mingw32)
# The compilers of the win32 thread model; cmake/mingw-i686-posix.cmake sets
# the suffix of the POSIX model's.
set(CMAKE_C_COMPILER ${KALVENOR_MINGW_PREFIX}-gcc${KALVENOR_MINGW_COMPILER_SUFFIX})
set(CMAKE_CXX_COMPILER ${KALVENOR_MINGW_PREFIX}-g++${KALVENOR_MINGW_COMPILER_SUFFIX})
set(CMAKE_RC_COMPILER ${KALVENOR_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${KALVENOR_MINGW_PREFIX}-dlltool CACHE FILEPATH "dlltool of the mingw-w64 toolchain")

# The module links the GCC runtime, the C++ library and winpthread in
# statically (driver/CMakeLists.txt), so it needs nothing beside it but
# system DLLs and libcurl.

# Search the target's own sysroot for libraries and headers, the build
# machine for programs.
set(CMAKE_FIND_ROOT_PATH /usr/${KALVENOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
