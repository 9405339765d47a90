# Build for x86_64 Linux with GCC and glibc, the compiler named as no Debian
# alternative (c++) redirects, and the machine named, not taken from the kernel,
# whose personality (linux32) may say another.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-linux-gnu-g++)
