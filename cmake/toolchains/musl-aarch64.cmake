# Build for any 64-bit ARM Linux: a static PIE against musl (Debian: musl-dev:arm64),
# with the cross compiler and emulator of gnu-aarch64.cmake.
include("${CMAKE_CURRENT_LIST_DIR}/gnu-aarch64.cmake")
set(MUSL_TRIPLET aarch64-linux-musl)
set(MUSL_DEBIAN_ARCHITECTURE :arm64)
include("${CMAKE_CURRENT_LIST_DIR}/musl-common.cmake")
