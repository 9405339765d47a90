# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64), run
# by Wine's 64-bit loader (Debian: wine64).
set(MINGW_W64_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(WINE_NAMES wine64 wine)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
