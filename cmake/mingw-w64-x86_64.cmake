# Cross-building for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix:
# the POSIX thread model, whose C++ runtime has std::thread and std::mutex) and its zlib
# (libz-mingw-w64-dev). scripts/build-windows.sh configures build-win/ with this file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VAMOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VAMOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VAMOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VAMOR_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only; programs (the build's tools) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VAMOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static zlib, so that no zlib1.dll has to travel with the tools.
set(ZLIB_USE_STATIC_LIBS ON)
