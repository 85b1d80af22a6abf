# Toolchain for a 32-bit Linux build (i386) on an x86-64 Debian machine with
# g++-multilib and the :i386 multiarch packages (libcurl4-openssl-dev:i386,
# libgtest-dev:i386). Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Libraries, headers and package configurations come from the i386 multiarch
# folders (/usr/lib/i386-linux-gnu, /usr/include/i386-linux-gnu).
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The machine runs i386 programs natively, so tests run without an emulator.
