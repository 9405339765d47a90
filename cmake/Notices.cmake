# Writes the notices of the third-party code linked into a program, found from the
# linker's map of it, with the texts taken verbatim from the Debian packages that
# hold that code. Run by the build of a release package:
#
#   cmake -DMAP=<map> -DBUILD_DIR=<dir> -DTITLE=<text> -DOUTPUT=<file>
#         [-DDEBIAN_COPYRIGHT_IN=<template> -DDEBIAN_COPYRIGHT=<file>] -P Notices.cmake
#
# Code from a package that no rule below knows fails the build, so that nothing is
# shipped without its notices. The Debian copyright template may name the parts of
# the GNU/Linux program; it is written only when the program holds just those.
cmake_minimum_required(VERSION 3.25)

foreach(variable MAP BUILD_DIR TITLE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "Notices.cmake needs -D${variable}=...")
  endif()
endforeach()

# What is linked in: every object file the linker loaded, and every archive that
# gave it a member, leaving out the build's own objects.
file(STRINGS "${MAP}" lines)
set(linked)
set(in_archive_list FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Archive member included")
    set(in_archive_list TRUE)
  elseif(line MATCHES "^(Discarded input sections|Memory Configuration|Allocating common symbols)")
    set(in_archive_list FALSE)
  elseif(in_archive_list AND line MATCHES "^(/[^( ]+\\.a)\\(")
    list(APPEND linked "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^LOAD (/[^ ]+\\.(o|obj))$")
    list(APPEND linked "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(files)
foreach(path IN LISTS linked)
  file(REAL_PATH "${path}" path)
  cmake_path(IS_PREFIX BUILD_DIR "${path}" ours)
  if(NOT ours)
    list(APPEND files "${path}")
  endif()
endforeach()
list(REMOVE_DUPLICATES files)
if(NOT files)
  message(FATAL_ERROR "${MAP} shows nothing linked in: is it a GNU ld map of the program?")
endif()

# The Debian package that holds each file.
execute_process(
  COMMAND dpkg-query --search ${files}
  OUTPUT_VARIABLE owners
  ERROR_VARIABLE unowned
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Cannot tell which Debian package holds what is linked in: ${unowned}")
endif()
string(REGEX MATCHALL "[^\n]+" owners "${owners}")
set(packages)
foreach(owner IN LISTS owners)
  string(REGEX REPLACE ":.*" "" package "${owner}")
  list(APPEND packages "${package}")
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

# Reads a file into a variable, or fails the build naming it.
function(read_text path variable)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "The notice text ${path} is missing")
  endif()
  file(READ "${path}" text)
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# The parts of the program, with their notices. GCC's runtime library comes under
# the GPL with an exception that lets a program built by GCC carry it under terms
# of the program's own choice; its notice is that exception, as GCC ships it.
set(parts)
set(summary "")
set(texts "")
foreach(package IN LISTS packages)
  execute_process(
    COMMAND dpkg-query --show "--showformat=\${Version}\n\${source:Package}\n\${source:Version}" "${package}"
    OUTPUT_VARIABLE version COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" version "${version}")
  list(GET version 0 package_version)
  list(GET version 1 source)
  list(GET version 2 source_version)
  set(copyright "/usr/share/doc/${package}/copyright")
  if(package MATCHES "^libc6-dev$")
    list(APPEND parts glibc)
    set(GLIBC_SOURCE "${source} ${source_version}")
    string(APPEND summary
      "- The GNU C Library (Debian package ${package} ${package_version}), under the GNU\n"
      "  Lesser General Public License, version 2.1 or later. Its source is Debian's\n"
      "  source package ${source} ${source_version}:\n"
      "  `apt-get source ${source}=${source_version}`. Building value-report from its\n"
      "  own source links the program anew, with this or a changed library.\n")
    read_text("${copyright}" notice)
    read_text(/usr/share/common-licenses/LGPL-2.1 licence)
    string(APPEND texts "\n==== The GNU C Library: ${copyright}\n\n${notice}"
           "\n==== GNU Lesser General Public License, version 2.1\n\n${licence}")
  elseif(package MATCHES "^libgcc-[0-9]+-dev$|^gcc-mingw-w64-")
    list(APPEND parts gcc-runtime)
    set(GCC_SOURCE "${source} ${source_version}")
    string(APPEND summary
      "- GCC's runtime library (Debian package ${package} ${package_version}),\n"
      "  under the GNU General Public License, version 3 or later, with the GCC\n"
      "  Runtime Library Exception 3.1.\n")
    read_text("${copyright}" notice)
    set(last_words "requirements of the license of GCC.")
    string(FIND "${notice}" "GCC RUNTIME LIBRARY EXCEPTION" start)
    string(FIND "${notice}" "${last_words}" end)
    if(start EQUAL -1 OR end EQUAL -1)
      message(FATAL_ERROR "${copyright} does not hold the GCC Runtime Library Exception")
    endif()
    string(LENGTH "${last_words}" length)
    math(EXPR length "${end} + ${length} - ${start}")
    string(SUBSTRING "${notice}" ${start} ${length} exception)
    string(APPEND texts "\n==== GCC's runtime library: from ${copyright}\n\n${exception}\n")
  elseif(package MATCHES "^mingw-w64-.+-dev$")
    list(APPEND parts mingw-w64-runtime)
    string(APPEND summary
      "- MinGW-w64's runtime (Debian package ${package} ${package_version}),\n"
      "  mostly under the Zope Public License 2.1 and in the public domain, as its\n"
      "  notice tells.\n")
    read_text("${copyright}" notice)
    string(APPEND texts "\n==== MinGW-w64's runtime: ${copyright}\n\n${notice}")
  else()
    message(FATAL_ERROR "The program links in code from the Debian package ${package}, whose notice "
                        "is unknown: add a rule for it to ${CMAKE_CURRENT_LIST_FILE}")
  endif()
endforeach()

file(WRITE "${OUTPUT}"
     "Third-party code in ${TITLE}\n\n"
     "value-report's own code is under the MIT licence. Linked into the program with\n"
     "it is the following code of others; each part's notice follows, as its Debian\n"
     "package gives it.\n\n"
     "${summary}${texts}")

if(DEFINED DEBIAN_COPYRIGHT_IN)
  list(SORT parts)
  if(NOT parts STREQUAL "gcc-runtime;glibc")
    message(FATAL_ERROR "${DEBIAN_COPYRIGHT_IN} names the GNU C Library and GCC's runtime library, "
                        "but the program holds: ${parts}")
  endif()
  configure_file("${DEBIAN_COPYRIGHT_IN}" "${DEBIAN_COPYRIGHT}" @ONLY)
endif()
