# Toolchain for 32-bit Windows programs that need std::thread (aoc-sim.exe):
# Debian's mingw-w64 with its POSIX thread model (the -posix compilers of
# g++-mingw-w64-i686), whose C++ library runs threads on winpthread. The
# module and the host keep cmake/mingw-i686.cmake (the win32 model); this
# file is that one with the other compilers.
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-posix.cmake
set(KALVENOR_MINGW_COMPILER_SUFFIX -posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
