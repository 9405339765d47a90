# Release packages, made by CPack from what `cmake --install` puts in place. Each
# release build makes the one package that its preset names in CPACK_GENERATOR:
# ZIP for a Windows build; for Linux, TGZ for the tarball that runs on any x86_64
# Linux (its build links the program statically against musl; see
# musl-x86_64.cmake) or DEB for the Debian package, whose program is linked as
# Debian links its own, dynamically against the system's C library.
# SOURCE_DATE_EPOCH, when set, pins every timestamp inside them.
#
# Every package carries the notices of the third-party code linked into its
# program, which cmake/Notices.cmake finds in the linker's map of it; the Debian
# package carries its own copyright file and changelog as well.
if(WIN32)
  set(kinds ZIP)
else()
  set(kinds TGZ DEB)
endif()
if(NOT CPACK_GENERATOR IN_LIST kinds)
  message(FATAL_ERROR "Set CPACK_GENERATOR to the package this build makes, one of: ${kinds}")
endif()

if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(platform win32)
elseif(WIN32)
  set(platform win64)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" platform)
endif()
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${platform}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)

# Debian's builds strip the compiler's notes of its own version from their programs.
if(NOT WIN32)
  add_custom_command(
    TARGET value-report
    POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --remove-section=.comment "$<TARGET_FILE:value-report>"
    VERBATIM)
endif()

# The notices, written after each link of the program.
set(map "${CMAKE_CURRENT_BINARY_DIR}/value-report.map")
set(notices "${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
set(notices_script "${PROJECT_SOURCE_DIR}/cmake/Notices.cmake")
target_link_options(value-report PRIVATE "LINKER:-Map=${map}")
if(CPACK_GENERATOR STREQUAL "DEB")
  set(title "the Debian package of ${PROJECT_NAME} ${PROJECT_VERSION}")
else()
  set(title "${PROJECT_NAME} ${PROJECT_VERSION} for ${platform}")
endif()
set(notices_arguments -DMAP=${map} -DBUILD_DIR=${CMAKE_CURRENT_BINARY_DIR} "-DTITLE=${title}" -DOUTPUT=${notices})
set(notices_outputs "${notices}")
set(notices_inputs "${notices_script}")
if(CPACK_GENERATOR STREQUAL "DEB")
  set(debian_copyright "${CMAKE_CURRENT_BINARY_DIR}/debian/copyright")
  list(APPEND notices_arguments -DDEBIAN_COPYRIGHT_IN=${PROJECT_SOURCE_DIR}/cmake/debian/copyright
       -DDEBIAN_COPYRIGHT=${debian_copyright})
  list(APPEND notices_outputs "${debian_copyright}")
  list(APPEND notices_inputs "${PROJECT_SOURCE_DIR}/cmake/debian/copyright")
endif()
add_custom_command(
  OUTPUT ${notices_outputs}
  COMMAND "${CMAKE_COMMAND}" ${notices_arguments} -P "${notices_script}"
  DEPENDS value-report ${notices_inputs}
  COMMENT "Writing the notices of what is linked into value-report"
  VERBATIM)
add_custom_target(notices ALL DEPENDS ${notices_outputs})
install(FILES "${notices}" DESTINATION "${doc_destination}")
set(notices_note "`THIRD-PARTY-NOTICES.txt` gives the notices of the code of others\nlinked into the program.")
set(installed_readme_notes "${notices_note} ${installed_readme_notes}")
if(CPACK_GENERATOR STREQUAL "TGZ")
  string(APPEND installed_readme_notes "\nThe manual page is `share/man/man1/value-report.1.gz` in the folder\n"
         "that the tarball makes; `man -l` shows it.")
endif()

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  include(CPack)
  return()
endif()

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

# The project has no mail address of its own: whoever publishes a release names
# the maintainer, with theirs. Without one, the package names the developers, and
# the changelog's signature, which must have an address, an empty one.
if(DEFINED ENV{VALUE_REPORT_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "$ENV{VALUE_REPORT_MAINTAINER}")
  set(signature "$ENV{VALUE_REPORT_MAINTAINER}")
else()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The value-report developers")
  set(signature "${CPACK_DEBIAN_PACKAGE_MAINTAINER} <>")
endif()
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog"
     "${PROJECT_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n\n${changes}\n"
     " -- ${signature}  ${changelog_date}\n")
add_gzipped_file("${CMAKE_CURRENT_BINARY_DIR}/debian/changelog")
install(FILES "${debian_copyright}" "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
set(installed_licence copyright)
set(installed_readme_notes
    "${notices_note} `NEWS.md` and `changelog.gz` tell what changed in each\nversion. \
`man value-report` shows the manual page.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program needs, as dpkg-shlibdeps finds them in it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary above this, as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "value-report writes a fixed four-line report to standard output: the
integers a and b and the double-precision numbers k and m, each on a line
of its own. It reads no arguments, input or environment, and exits 1 with
a diagnostic when the report cannot be written whole.")

include(CPack)
