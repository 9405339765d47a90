# The documents installed beside the program, for a plain install and for each
# kind of release package that VALUE_REPORT_PACKAGE names (release/package.sh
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
# as Debian strips its own. release/package.sh adds a Debian package's changelog
# and control files.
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
  # release/package.sh adds the changelog, from NEWS.md, and the control files.
  list(APPEND documents "- `changelog.gz`: the changes of this version, as Debian keeps them."
       "- the manual page, which `man value-report` shows.")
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
