# What the musl toolchain files share: a static PIE against musl (Debian:
# musl-dev) in place of glibc, for any Linux of the machine. musl is under the MIT
# licence, so a static program owes its users musl's notice alone, where a static
# glibc would owe them the means to relink it. Each file sets CMAKE_CXX_COMPILER,
# GCC for the machine, and MUSL_TRIPLET, musl's name for it, first.
#
# GCC here knows glibc alone, so the build puts musl's files in place of glibc's:
# - The program includes only the C library's headers, so libstdc++'s, which are
#   configured for glibc and stop at its macros, are left out, and so is libstdc++
#   itself, which the program never calls.
# - The link names every start and end file itself. Debian's musl-gcc wrapper is no
#   help: asked for -static-pie it makes a dynamic program that needs musl's loader.
#   A static PIE must start from musl's rcrt1.o, which relocates the program before
#   anything else runs; Scrt1.o crashes there.
set(MUSL_INCLUDE_DIR /usr/include/${MUSL_TRIPLET})
set(MUSL_LIBRARY_DIR /usr/lib/${MUSL_TRIPLET})
foreach(file "${MUSL_INCLUDE_DIR}/stdio.h" "${MUSL_LIBRARY_DIR}/libc.a" "${MUSL_LIBRARY_DIR}/rcrt1.o")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "The static Linux build needs musl for the machine, and ${file} is missing "
                        "(Debian: apt-get install musl-dev${MUSL_DEBIAN_ARCHITECTURE})")
  endif()
endforeach()

# GCC's own headers (stddef.h, stdarg.h) and runtime files, which musl expects,
# each in gcc_<name>.
foreach(name include crtbeginS.o crtendS.o libgcc.a)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${name} OUTPUT_VARIABLE gcc_${name}
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -nostdinc -isystem ${MUSL_INCLUDE_DIR} -isystem ${gcc_include}")
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> -static-pie -nostdlib \
${MUSL_LIBRARY_DIR}/rcrt1.o ${MUSL_LIBRARY_DIR}/crti.o ${gcc_crtbeginS.o} <OBJECTS> -o <TARGET> <LINK_LIBRARIES> \
${MUSL_LIBRARY_DIR}/libc.a ${gcc_libgcc.a} ${gcc_crtendS.o} ${MUSL_LIBRARY_DIR}/crtn.o")

