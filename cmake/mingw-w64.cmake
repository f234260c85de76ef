# SPDX-License-Identifier: MIT
# Cross build for Windows with mingw-w64 (Debian's g++-mingw-w64-*-posix:
# the posix thread model, which GoogleTest needs). The architecture comes
# from the toolchain file that includes this one.
set(CMAKE_SYSTEM_NAME Windows)
set(TELDA_MINGW_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${TELDA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELDA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TELDA_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TELDA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# -O2 for a release: at -O3 GCC 12 warns wrongly (-Wrestrict) inside
# std::string's concatenation, and warnings are errors here.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a release build")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a release build")
