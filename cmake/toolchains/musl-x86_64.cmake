# Build for any x86_64 Linux: a static PIE against musl (Debian: musl-dev).
include("${CMAKE_CURRENT_LIST_DIR}/gnu-x86_64.cmake")
set(MUSL_TRIPLET x86_64-linux-musl)
set(MUSL_DEBIAN_ARCHITECTURE "")
include("${CMAKE_CURRENT_LIST_DIR}/musl-common.cmake")
