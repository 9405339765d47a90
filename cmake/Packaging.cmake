# The documents installed beside the program, for a plain install and for each
# kind of release package that VALUE_REPORT_PACKAGE names (cmake/Package.cmake
# sets it from cmake/release-packages.txt):
#
#   every install   README.md, from package-README.md.in, and NEWS.md
#   plain, tarball  LICENSE
#   zip             LICENSE, in the one folder beside the program
#   deb             copyright, Debian's form of the licence, and changelog.gz
#   every package   THIRD-PARTY-NOTICES.txt, the notices of what is linked in,
#                   gzip'd in the Debian package, as its policy has large texts
#
# A package's program is also stripped of the compiler's notes of its own version,
# as Debian strips its own, and the Debian package's control fields are written
# for cmake/Package.cmake, which adds those it finds in the staged files.
set(kinds tarball deb zip)
if(VALUE_REPORT_PACKAGE AND NOT VALUE_REPORT_PACKAGE IN_LIST kinds)
  message(FATAL_ERROR "VALUE_REPORT_PACKAGE is ${VALUE_REPORT_PACKAGE}; the kinds of package are: ${kinds}")
endif()

# What README.md lists beside it, a line each.
set(documents)
if(VALUE_REPORT_PACKAGE STREQUAL "deb")
  list(APPEND documents "- `copyright`: the licence, in Debian's form.")
else()
  list(APPEND documents "- `LICENSE`: the licence.")
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${doc_destination}")
endif()
list(APPEND documents "- `NEWS.md`: what changed in each version.")
install(FILES "${PROJECT_SOURCE_DIR}/NEWS.md" DESTINATION "${doc_destination}")

if(VALUE_REPORT_PACKAGE)
  # The notices, written after each link of the program from the linker's map of it.
  set(titles_tarball "the tarball for Linux on ${CMAKE_SYSTEM_PROCESSOR}")
  set(titles_deb "the Debian package")
  set(titles_zip "the zip for Windows on ${CMAKE_SYSTEM_PROCESSOR}")
  set(title "${titles_${VALUE_REPORT_PACKAGE}}")
  set(map "${CMAKE_CURRENT_BINARY_DIR}/value-report.map")
  set(notices "${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
  set(parts "${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-PARTS.txt")
  set(notices_script "${PROJECT_SOURCE_DIR}/release/notices.sh")
  target_link_options(value-report PRIVATE "LINKER:-Map=${map}")
  add_custom_command(
    OUTPUT "${notices}" "${parts}"
    COMMAND "${notices_script}" "${map}" "${CMAKE_CURRENT_BINARY_DIR}" "${CMAKE_SYSTEM_PROCESSOR}"
            "${PROJECT_NAME} ${PROJECT_VERSION}, ${title}" "${notices}" "${parts}"
    DEPENDS value-report "${notices_script}"
    COMMENT "Writing the notices of what is linked into value-report"
    VERBATIM)
  add_custom_target(notices ALL DEPENDS "${notices}")
  if(VALUE_REPORT_PACKAGE STREQUAL "deb")
    add_gzipped_file("${notices}")
    set(notices "${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt.gz")
  endif()
  install(FILES "${notices}" DESTINATION "${doc_destination}")
  cmake_path(GET notices FILENAME notices_name)
  list(APPEND documents "- `${notices_name}`: the notices of the code of others linked into the"
       "  program.")

  if(NOT WIN32)
    add_custom_command(
      TARGET value-report
      POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}" --remove-section=.comment "$<TARGET_FILE:value-report>"
      VERBATIM)
  endif()
endif()

if(VALUE_REPORT_PACKAGE STREQUAL "tarball")
  list(APPEND documents "- the manual page, `share/man/man1/value-report.1.gz` in the folder that the"
       "  tarball makes, which `man -l` shows.")
elseif(VALUE_REPORT_PACKAGE STREQUAL "deb")
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/copyright" DESTINATION "${doc_destination}")

  # The Debian changelog tells what NEWS.md tells of this version.
  file(STRINGS "${PROJECT_SOURCE_DIR}/NEWS.md" news)
  set(changes "")
  set(in_entry FALSE)
  foreach(line IN LISTS news)
    string(LENGTH "${line}" columns)
    if(columns GREATER 78)
      message(FATAL_ERROR "NEWS.md: keep lines within 78 columns, so that the Debian changelog's fit in 80: ${line}")
    endif()
    if(line MATCHES "^## ")
      string(COMPARE EQUAL "${line}" "## ${PROJECT_VERSION}" in_entry)
    elseif(in_entry AND line MATCHES "^- (.*)")
      string(APPEND changes "  * ${CMAKE_MATCH_1}\n")
    elseif(in_entry AND line MATCHES "^  (.*)")
      string(APPEND changes "    ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  if(NOT changes)
    message(FATAL_ERROR "NEWS.md has no entry \"## ${PROJECT_VERSION}\" to release")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/NEWS.md")

  # The project has no mail address of its own: whoever publishes a release names
  # the maintainer, with theirs. Without one, the package names the developers, and
  # the changelog's signature, which must have an address, an empty one.
  set(VALUE_REPORT_MAINTAINER "" CACHE STRING "The Debian package's maintainer, as: Name <address>")
  if(VALUE_REPORT_MAINTAINER)
    set(maintainer "${VALUE_REPORT_MAINTAINER}")
    set(signature "${maintainer}")
  else()
    set(maintainer "The value-report developers")
    set(signature "${maintainer} <>")
  endif()
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog"
       "${PROJECT_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n\n${changes}\n"
       " -- ${signature}  ${changelog_date}\n")
  add_gzipped_file("${CMAKE_CURRENT_BINARY_DIR}/debian/changelog")
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz" DESTINATION "${doc_destination}")
  list(APPEND documents "- `changelog.gz`: the changes of this version, as Debian keeps them."
       "- the manual page, which `man value-report` shows.")

  # The architecture, as cmake/release-packages.txt names it for the package.
  set(VALUE_REPORT_DEBIAN_ARCHITECTURE "" CACHE STRING "The Debian package's architecture, as Debian names it")
  if(NOT VALUE_REPORT_DEBIAN_ARCHITECTURE)
    message(FATAL_ERROR "Set VALUE_REPORT_DEBIAN_ARCHITECTURE to the Debian package's architecture, as "
                        "cmake/Package.cmake does from cmake/release-packages.txt")
  endif()
  # Installed-Size and Depends come from the staged files; the description's first
  # line is the synopsis.
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/debian/control"
       "Package: ${PROJECT_NAME}\n"
       "Version: ${PROJECT_VERSION}\n"
       "Architecture: ${VALUE_REPORT_DEBIAN_ARCHITECTURE}\n"
       "Maintainer: ${maintainer}\n"
       "Section: utils\n"
       "Multi-Arch: foreign\n"
       "Priority: optional\n"
       "Description: ${PROJECT_DESCRIPTION}\n"
       " value-report writes a fixed four-line report to standard output: the\n"
       " integers a and b and the double-precision numbers k and m, each on a line\n"
       " of its own. It has no options and ignores its arguments, reads no input,\n"
       " environment or files of its own, and exits 1 with a diagnostic when the\n"
       " report cannot be written whole.\n")
endif()

# Where a reader of the README finds the version, how a console there shows a
# file, and what the program's system adds to its exit statuses.
set(SHOW_FILE cat)
if(WIN32)
  set(REPORT_NOTES [=[Run it in a console, such as Command Prompt: started from Explorer, it gets a
console window of its own, which closes as soon as the report is written.]=])
  set(PLATFORM_NOTES [=[A pipe whose reader has gone loses the report like a full disk, with status 1.]=])
else()
  set(REPORT_NOTES [=[The report leaves in a single write, be standard output a pipe, a file or a
terminal, so runs that share one never mix their lines.]=])
  set(PLATFORM_NOTES [=[Like any program, it can also be ended by a signal, and then writes nothing to
standard error; a shell reports the status as 128 plus the signal's number. When
standard output is a pipe whose reader has gone, SIGPIPE ends it, as it ends
other Unix tools (status 141); a file-size limit (`ulimit -f`) too small for the
report ends it by SIGXFSZ (status 153). Where SIGPIPE is ignored, the lost
report is a write error like the others, with status 1.]=])
endif()
if(VALUE_REPORT_PACKAGE STREQUAL "tarball")
  set(VERSION_PLACES "in the tarball's name, in `NEWS.md` and at the foot of the manual page")
elseif(VALUE_REPORT_PACKAGE STREQUAL "deb")
  set(VERSION_PLACES "what `dpkg -s value-report` shows, in `NEWS.md` and at the foot of the\nmanual page")
elseif(WIN32)
  set(SHOW_FILE type)
  if(VALUE_REPORT_PACKAGE STREQUAL "zip")
    set(VERSION_PLACES "in the zip's name, in `NEWS.md` and in the program file's properties")
  else()
    set(VERSION_PLACES "in `NEWS.md` and in the program file's properties")
  endif()
else()
  set(VERSION_PLACES "in `NEWS.md` and at the foot of the manual page")
  list(APPEND documents "- the manual page, `share/man/man1/value-report.1.gz` under the install prefix.")
endif()
list(JOIN documents "\n" PACKAGE_DOCUMENTS)
configure_file("${PROJECT_SOURCE_DIR}/cmake/package-README.md.in" README.md @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/README.md" DESTINATION "${doc_destination}")
