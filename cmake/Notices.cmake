# Writes the notices of the third-party code linked into a program, found from the
# linker's map of it, with the texts taken verbatim from the Debian packages that
# hold that code. Run by the build of a release package:
#
#   cmake -DMAP=<map> -DBUILD_DIR=<dir> -DMACHINE=<processor> -DTITLE=<text>
#         -DOUTPUT=<file> -DPARTS=<file> -P Notices.cmake
#
# MACHINE is the program's, as CMAKE_SYSTEM_PROCESSOR names it: the terms of
# glibc's start-up files differ from one machine to another.
#
# Each part linked in is summed up, then has a heading of its own, "==== <part>:",
# above its notice. PARTS gets the same parts for a machine to read, a line each,
# its fields parted by tabs: the Debian package, its architecture, its version,
# its licence as an SPDX expression, and the files it gave; the release's bill of
# materials is made from it, so that it and the notices never disagree. Code from a package that no rule below knows fails the build,
# so that nothing is shipped without its notices, and so does the GNU C Library
# linked statically.
cmake_minimum_required(VERSION 3.25)

foreach(variable MAP BUILD_DIR MACHINE TITLE OUTPUT PARTS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "Notices.cmake needs -D${variable}=...")
  endif()
endforeach()

# What is linked in: every object file the linker loaded, and every archive that
# gave it a member, with the members' names, leaving out the build's own objects.
# Shared libraries are only referred to, not linked in. The map's headings are in
# the linker's user's language, so the lines are told apart by their form alone:
# only the list of archive members starts a line with an archive's path, and
# LOAD is a linker script's word, which no translation touches.
file(STRINGS "${MAP}" lines)
set(linked)
set(members "")
set(unread)
foreach(line IN LISTS lines)
  if(line MATCHES "^(/[^( ]+\\.a)\\(([^)]+)\\)")
    list(APPEND linked "${CMAKE_MATCH_1}")
    string(APPEND members " ${CMAKE_MATCH_2}")
  elseif(line MATCHES "^LOAD (/[^ ]+\\.(o|obj))$")
    list(APPEND linked "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[^ ].*\\.a\\(")
    list(APPEND unread "${line}")
  endif()
endforeach()
# A member named in a form not read above would be code shipped without its notice.
if(unread)
  list(JOIN unread "\n  " unread)
  message(FATAL_ERROR "${MAP} names archive members in a form that this script cannot read, so their "
                      "notices would be missing:\n  ${unread}")
endif()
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

# The Debian package that holds each file, and the names of the files each gave.
execute_process(
  COMMAND dpkg-query --search ${files}
  OUTPUT_VARIABLE owners
  ERROR_VARIABLE unowned
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Cannot tell which Debian package holds what is linked in: ${unowned}")
endif()
string(REGEX MATCHALL "[^\n]+" owners "${owners}")
# A package installed for several architectures is named with the one that holds
# the file, so that its version is that architecture's.
set(packages)
foreach(owner IN LISTS owners)
  if(owner MATCHES "^([^:, ]+)(:[^:, ]+)?: (/.*)$")
    set(package "${CMAKE_MATCH_1}")
    set(installed_as_${package} "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    cmake_path(GET CMAKE_MATCH_3 FILENAME name)
    list(APPEND packages "${package}")
    list(APPEND files_of_${package} "${name}")
  endif()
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

# Adds one part's summary, given as a paragraph in one or more pieces, to the list
# in `summary`, wrapped within 80 columns.
function(summarise)
  string(JOIN "" text ${ARGN})
  string(REGEX MATCHALL "[^ \n]+" words "${text}")
  set(line "-")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(length GREATER 80)
      string(APPEND summary "${line}\n")
      set(line " ")
    endif()
    string(APPEND line " ${word}")
  endforeach()
  set(summary "${summary}${line}\n" PARENT_SCOPE)
endfunction()

# The parts of the program, each summed up in its own words, with the notice that
# its package gives. GCC's runtime library comes under the GPL with an exception
# that lets a program built by GCC carry it under terms of the program's own
# choice; its notice is that exception, as GCC ships it.
set(summary "")
set(texts "")
set(parts "")
foreach(package IN LISTS packages)
  execute_process(
    COMMAND dpkg-query --show "--showformat=\${Version}\t\${Architecture}" "${installed_as_${package}}"
    OUTPUT_VARIABLE version COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\t" ";" version "${version}")
  list(GET version 1 architecture)
  list(GET version 0 version)
  set(origin "(Debian package ${package} ${version})")
  set(copyright "/usr/share/doc/${package}/copyright")
  list(REMOVE_DUPLICATES files_of_${package})
  list(JOIN files_of_${package} ", " names)
  if(package MATCHES "^libc6-dev(-[a-z0-9]+-cross)?$")
    if("libc.a" IN_LIST files_of_${package})
      message(FATAL_ERROR "The program links the GNU C Library statically (${names}). Its LGPL would "
                          "then ask whoever passes the program on to give its users the means to relink "
                          "it: link it dynamically, or statically against musl.")
    endif()
    # Which of their sources add the exception differs by machine: the headers
    # of crti.S and crtn.S under sysdeps/<machine>/ and of csu/abi-note.c give it,
    # and those of csu/init.c, which gives Scrt1.o the 4-byte constant
    # _IO_stdin_used, do not; the entry code, start.S, has it on x86_64 only.
    if(MACHINE STREQUAL "x86_64")
      set(with_exception "crti.o, crtn.o and of the entry code in Scrt1.o (start.S and abi-note.c)")
      set(without "The rest of Scrt1.o, from init.c, is the 4-byte constant _IO_stdin_used")
      set(quoted_from "start.S, crti.S and crtn.S under sysdeps/x86_64")
    elseif(MACHINE STREQUAL "aarch64")
      set(with_exception "crti.o, crtn.o and of Scrt1.o's ABI note (abi-note.c)")
      set(without "The rest of Scrt1.o, its entry code from start.S and the 4-byte constant "
                  "_IO_stdin_used from init.c, is")
      set(quoted_from "crti.S and crtn.S under sysdeps/aarch64")
    else()
      message(FATAL_ERROR "The terms of the GNU C Library's start-up files for ${MACHINE} are unknown: "
                          "add them to ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    string(JOIN "" without ${without})
    set(spdx "LGPL-2.1-or-later")
    summarise("Start-up files of the GNU C Library ${origin}: ${names}. The program calls the library "
              "itself in the system's libc.so.6 and carries none of its other code. The library puts these "
              "files under the GNU Lesser General Public License, version 2.1 or later. The sources of "
              "${with_exception} add an exception giving unlimited permission to link them into other "
              "programs, which Debian's copyright file does not give and which is quoted below from those "
              "sources. ${without} under the LGPL alone.")
    read_text("${copyright}" notice)
    # The exception, verbatim from glibc's source (Debian: apt-get source glibc).
    string(APPEND texts "\n==== The GNU C Library's start-up files: ${copyright}\n\n${notice}\n"
           "The exception, as glibc's source gives it in the headers of\n"
           "${quoted_from};\n"
           "csu/abi-note.c gives it in nearly the same words:\n\n"
           "   In addition to the permissions in the GNU Lesser General Public\n"
           "   License, the Free Software Foundation gives you unlimited\n"
           "   permission to link the compiled version of this file with other\n"
           "   programs, and to distribute those programs without any restriction\n"
           "   coming from the use of this file. (The GNU Lesser General Public\n"
           "   License restrictions do apply in other respects; for example, they\n"
           "   cover modification of the file, and distribution when not linked\n"
           "   into another program.)\n")
  elseif(package STREQUAL "musl-dev")
    set(spdx "MIT")
    summarise("musl, the C library ${origin}: ${names}, under the MIT licence, its start-up files in "
              "the public domain.")
    read_text("${copyright}" notice)
    string(APPEND texts "\n==== musl: ${copyright}\n\n${notice}")
  elseif(package MATCHES "^libgcc-[0-9]+-dev(-[a-z0-9]+-cross)?$|^gcc-mingw-w64-")
    set(spdx "GPL-3.0-or-later WITH GCC-exception-3.1")
    summarise("GCC's runtime library ${origin}: ${names}, under the GNU General Public License, "
              "version 3 or later, with the GCC Runtime Library Exception 3.1.")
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
    string(APPEND texts "\n==== GCC's runtime library: ${copyright}, its exception\n\n${exception}\n")
  elseif(package MATCHES "^mingw-w64-.+-dev$")
    set(terms "mostly under the Zope Public License 2.1 and in the public domain.")
    set(spdx "ZPL-2.1 AND LicenseRef-public-domain")
    # The printf that the C++ compiler picks is MinGW-w64's own, under other terms.
    set(printf_terms "")
    if(members MATCHES "pformat|gdtoa")
      string(APPEND terms " Its printf, which writes the report, is under other permissive licences.")
      string(APPEND spdx " AND LicenseRef-MinGW-w64-printf")
      string(CONCAT printf_terms
             "\n==== MinGW-w64's printf: ${copyright}, as above\n\n"
             "The printf that writes the report is MinGW-w64's own: mingw_pformat, under\n"
             "Keith Marshall's licence and Lucent Technologies', and gdtoa, which converts\n"
             "the numbers, under Lucent's. The notice above gives both licences.\n")
    endif()
    summarise("MinGW-w64's runtime ${origin}: ${names}, ${terms} Its notice tells which file is under "
              "which licence.")
    read_text("${copyright}" notice)
    string(APPEND texts "\n==== MinGW-w64's runtime: ${copyright}\n\n${notice}${printf_terms}")
  else()
    message(FATAL_ERROR "The program links in code from the Debian package ${package}, whose notice "
                        "is unknown: add a rule for it to ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  string(APPEND parts "${package}\t${architecture}\t${version}\t${spdx}\t${names}\n")
endforeach()

file(WRITE "${OUTPUT}"
     "Third-party code in ${TITLE}\n\n"
     "value-report's own code is under the MIT licence. Linked into the program with\n"
     "it is the following code of others; each part's notice follows, as its Debian\n"
     "package gives it.\n\n"
     "${summary}${texts}")
file(WRITE "${PARTS}" "${parts}")

