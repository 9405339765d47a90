# Release packages, made by CPack from what `cmake --install` puts in place: a zip
# for each Windows build, a tarball and a Debian package for Linux. Their names say
# the platform; SOURCE_DATE_EPOCH, when set, pins every timestamp inside them.
#
# Every package carries the notices of the third-party code linked into its
# program, which cmake/Notices.cmake finds in the linker's map of it; the Debian
# package carries its own copyright file, changelog and lintian overrides as well.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(platform win32)
  else()
    set(platform win64)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" platform)
  set(CPACK_GENERATOR TGZ DEB)
endif()

set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${platform}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)

# The notices, written after each link of the program.
set(map "${CMAKE_CURRENT_BINARY_DIR}/value-report.map")
set(notices "${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
set(notices_script "${PROJECT_SOURCE_DIR}/cmake/Notices.cmake")
target_link_options(value-report PRIVATE "LINKER:-Map=${map}")
set(notices_arguments -DMAP=${map} -DBUILD_DIR=${CMAKE_CURRENT_BINARY_DIR}
                      "-DTITLE=${PROJECT_NAME} ${PROJECT_VERSION} for ${platform}" -DOUTPUT=${notices})
set(notices_outputs "${notices}")
set(notices_inputs "${notices_script}")
if(NOT WIN32)
  set(debian_copyright "${CMAKE_CURRENT_BINARY_DIR}/debian/copyright")
  list(APPEND notices_arguments -DDEBIAN_COPYRIGHT_IN=${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in
       -DDEBIAN_COPYRIGHT=${debian_copyright})
  list(APPEND notices_outputs "${debian_copyright}")
  list(APPEND notices_inputs "${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in")
endif()
add_custom_command(
  OUTPUT ${notices_outputs}
  COMMAND "${CMAKE_COMMAND}" ${notices_arguments} -P "${notices_script}"
  DEPENDS value-report ${notices_inputs}
  COMMENT "Writing the notices of what is linked into value-report"
  VERBATIM)
add_custom_target(notices ALL DEPENDS ${notices_outputs})
install(FILES "${notices}" DESTINATION "${doc_destination}")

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

if(NOT WIN32)
  # The project has no mail address of its own: whoever publishes a release names
  # the maintainer, with theirs. Without one, the package names the developers,
  # and the changelog's signature, which must have an address, an empty one.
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
  install(FILES "${debian_copyright}" "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz"
          DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT debian)
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME "${PROJECT_NAME}" COMPONENT debian)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # CPack puts the summary above this, as the description's first line.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "value-report writes a fixed four-line report to standard output: the
integers a and b and the double-precision numbers k and m, each on a line
of its own. It reads no arguments, input or environment, and exits 1 with
a diagnostic when the report cannot be written whole.")

  # The tarball holds the licence file; the Debian package its own files instead.
  set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake")
  file(
    WRITE "${CPACK_PROJECT_CONFIG_FILE}"
    "set(components Unspecified licence)\n"
    "if(CPACK_GENERATOR STREQUAL \"DEB\")\n"
    "  set(components Unspecified debian)\n"
    "endif()\n"
    "set(CPACK_INSTALL_CMAKE_PROJECTS)\n"
    "foreach(component IN LISTS components)\n"
    "  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS \"${CMAKE_CURRENT_BINARY_DIR}\" ${PROJECT_NAME} \${component} /)\n"
    "endforeach()\n")
endif()

include(CPack)
