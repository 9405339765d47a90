# Release packages, made by CPack from what `cmake --install` puts in place: a zip
# for each Windows build, a tarball and a Debian package for Linux. Their names say
# the platform; SOURCE_DATE_EPOCH, when set, pins every timestamp inside them.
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

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The value-report developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this, as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "value-report writes a fixed four-line report to standard output: the integers
a and b and the double-precision numbers k and m, each on a line of its own. It
reads no arguments, input or environment, and exits 1 with a diagnostic when the
report cannot be written whole.")

include(CPack)
