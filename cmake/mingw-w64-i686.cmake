# cmake/mingw-w64-i686.cmake: cross-builds SETUP and the Windows test programs as 32-bit Windows
# programs with mingw-w64 (Debian's g++-mingw-w64-i686). The -posix flavour of the compiler has
# the thread support that GoogleTest needs; -msse2 lets the decoder return its 16-byte vectors in
# registers; the runtime is linked in statically, so a program needs no DLL beyond Windows' own.
# Cross-built programs run under Wine (cmake/wine-run.sh) wherever the build runs one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(SETUP16_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${SETUP16_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SETUP16_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${SETUP16_MINGW_PREFIX}-windres)
set(CMAKE_STRIP /usr/bin/${SETUP16_MINGW_PREFIX}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${SETUP16_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CXX_FLAGS_INIT "-msse2")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
