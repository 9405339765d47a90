# Cross build for 64-bit ARM Linux with GCC and glibc (Debian: g++-aarch64-linux-gnu),
# its programs run by QEMU's user-mode emulator where it is installed (Debian:
# qemu-user-static; a dynamic program also needs libc6:arm64). Setting
# CMAKE_CROSSCOMPILING_EMULATOR picks another runner, or none when empty.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(QEMU_AARCH64_EXECUTABLE NAMES qemu-aarch64-static qemu-aarch64)
if(QEMU_AARCH64_EXECUTABLE AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QEMU_AARCH64_EXECUTABLE}")
endif()
