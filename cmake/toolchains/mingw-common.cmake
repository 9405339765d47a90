# What the MinGW-w64 toolchain files share; each sets MINGW_W64_TRIPLET,
# CMAKE_SYSTEM_PROCESSOR and WINE_NAMES first.
set(CMAKE_SYSTEM_NAME Windows)

# By the name of Debian's default thread model, which no alternative redirects.
set(CMAKE_CXX_COMPILER ${MINGW_W64_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${MINGW_W64_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_W64_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the Windows program for the tests, where it is installed. Debian keeps
# its 64-bit loader off PATH, in /usr/lib/wine; its `wine` starts the 32-bit loader
# whenever wine32 is installed, even where the kernel cannot run it. Setting
# CMAKE_CROSSCOMPILING_EMULATOR picks another runner, or none when empty.
find_program(WINE_EXECUTABLE NAMES ${WINE_NAMES} PATHS /usr/lib/wine)
if(WINE_EXECUTABLE AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${WINE_EXECUTABLE}")
endif()
