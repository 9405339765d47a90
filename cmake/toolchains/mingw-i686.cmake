# Cross build for 32-bit Windows, the program's home platform, with MinGW-w64
# (Debian: g++-mingw-w64-i686), run by Wine's 32-bit loader (Debian: wine32:i386).
set(MINGW_W64_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(WINE_NAMES wine)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
