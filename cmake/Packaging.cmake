# The documents beside the program, for a plain install and each kind of release
# package (VALUE_REPORT_PACKAGE): README.md and NEWS.md; LICENSE, but in a .deb,
# which has Debian's copyright file, its changelog (from release/package.sh) and
# README.md gzip'd, as Debian's policy has large texts; in every package,
# THIRD-PARTY-NOTICES.txt. A package's program loses the compiler's version notes.
set(kinds tarball deb zip)
if(VALUE_REPORT_PACKAGE AND NOT VALUE_REPORT_PACKAGE IN_LIST kinds)
  message(FATAL_ERROR "VALUE_REPORT_PACKAGE is ${VALUE_REPORT_PACKAGE}; the kinds of package are: ${kinds}")
endif()
# The release that release/package.sh names must be the one project() gives.
if(DEFINED VALUE_REPORT_RELEASE AND NOT VALUE_REPORT_RELEASE STREQUAL "${PROJECT_NAME}-${PROJECT_VERSION}")
  message(FATAL_ERROR "The release is ${VALUE_REPORT_RELEASE}; project() gives ${PROJECT_NAME} ${PROJECT_VERSION}")
endif()

install(FILES "${PROJECT_SOURCE_DIR}/NEWS.md" DESTINATION "${doc_destination}")
if(VALUE_REPORT_PACKAGE STREQUAL "deb")
  add_gzipped_file("${PROJECT_SOURCE_DIR}/README.md")
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/README.md.gz" "${PROJECT_SOURCE_DIR}/cmake/debian/copyright"
          DESTINATION "${doc_destination}")
else()
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${doc_destination}")
endif()

if(VALUE_REPORT_PACKAGE)
  # The notices, written after each link of the program from the linker's map of it.
  set(titles_tarball "the tarball for Linux on ${CMAKE_SYSTEM_PROCESSOR}")
  set(titles_deb "the Debian package")
  set(titles_zip "the zip for Windows on ${CMAKE_SYSTEM_PROCESSOR}")
  set(title "${titles_${VALUE_REPORT_PACKAGE}}")
  set(map "${CMAKE_CURRENT_BINARY_DIR}/value-report.map")
  set(notices "${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
  set(parts "${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-PARTS.jsonl")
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

  if(NOT WIN32)
    add_custom_command(
      TARGET value-report
      POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}" --remove-section=.comment "$<TARGET_FILE:value-report>"
      VERBATIM)
  endif()
endif()
