# Makes one of the packages that cmake/release-packages.txt lists: builds its
# program afresh with its preset, installs the build into a staging folder and
# archives that folder as the package's kind asks. The package is written into
# the build folder, build/<preset> unless BUILD names another.
#
#   cmake -D PRESET=<preset> [-D BUILD=<folder>] [-D MAINTAINER=<contact>]
#         -P cmake/Package.cmake
#
# MAINTAINER, "Name <address>", names who publishes a Debian package.
#
# The archive holds its entries in name order, with every time set to
# SOURCE_DATE_EPOCH (by default the last commit's), root as every owner and the
# usual modes, so that neither the filesystem nor the clock nor the user nor the
# umask shows in it. A zip records its files' owner as the filesystem gives it,
# so run this under fakeroot, as Release.cmake does.
cmake_minimum_required(VERSION 3.25)

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH source)
include("${CMAKE_CURRENT_LIST_DIR}/ReleasePackages.cmake")
read_release_packages(release)
if(NOT PRESET IN_LIST release_presets)
  message(FATAL_ERROR "Set PRESET to a preset of cmake/release-packages.txt, one of: ${release_presets}")
endif()
set(kind "${release_${PRESET}_kind}")
if(NOT DEFINED BUILD)
  set(BUILD "${source}/build/${PRESET}")
endif()
cmake_path(ABSOLUTE_PATH BUILD NORMALIZE)
set_release_environment("${source}")

# Each package is built afresh, so that nothing of an older build slips into it;
# a folder that holds anything but a build is not this script's to delete.
file(GLOB held "${BUILD}/*")
if(held AND NOT EXISTS "${BUILD}/CMakeCache.txt")
  message(FATAL_ERROR "${BUILD} holds files but no build, and a package is built in a folder made afresh: "
                      "name an empty or new folder, or a build folder, in BUILD")
endif()
file(REMOVE_RECURSE "${BUILD}")
set(definitions -D VALUE_REPORT_PACKAGE=${kind})
if(kind STREQUAL "deb")
  list(APPEND definitions "-DVALUE_REPORT_MAINTAINER=${MAINTAINER}"
       "-DVALUE_REPORT_DEBIAN_ARCHITECTURE=${release_${PRESET}_architecture}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --preset "${PRESET}" -B "${BUILD}" ${definitions}
                WORKING_DIRECTORY "${source}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" COMMAND_ERROR_IS_FATAL ANY)

release_package_name("${BUILD}" "${PRESET}" name)
set(package "${BUILD}/${name}")
set(staging "${BUILD}/staging")

# Gives every staged folder and program mode 755 and every other file 644, as the
# packages of a system have them, whatever the umask.
function(give_usual_modes)
  execute_process(COMMAND chmod -R u=rwX,go=rX "${staging}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(kind STREQUAL "deb")
  # Installed as dpkg would put it in place, with the control files beside it.
  set(ENV{DESTDIR} "${staging}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix /usr --strip COMMAND_ERROR_IS_FATAL ANY)
  unset(ENV{DESTDIR})

  # Installed-Size as dpkg-gencontrol counts it: each file's size rounded up to a
  # KiB, and a KiB for each directory, whatever the filesystem gives it.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${staging}/*")
  set(installed_kib 1)
  set(programs)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}")
      math(EXPR installed_kib "${installed_kib} + 1")
    else()
      file(SIZE "${entry}" size)
      math(EXPR installed_kib "${installed_kib} + (${size} + 1023) / 1024")
      if(entry MATCHES "/usr/bin/[^/]+$")
        list(APPEND programs "-e${entry}")
      endif()
    endif()
  endforeach()

  # The libraries the programs need, as dpkg-shlibdeps finds them; it wants a
  # source package's control file, which a package made without one lacks. It
  # also warns that the programs are not where a source package would install
  # them, which is said only when it fails.
  set(shlibdeps "${BUILD}/shlibdeps")
  file(WRITE "${shlibdeps}/debian/control" "Source: shlibdeps\n\nPackage: shlibdeps\nArchitecture: any\n")
  execute_process(
    COMMAND dpkg-shlibdeps -O ${programs}
    WORKING_DIRECTORY "${shlibdeps}"
    OUTPUT_VARIABLE substvars
    ERROR_VARIABLE warnings
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${warnings}")
  endif()
  if(NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no library that ${programs} need: ${substvars}")
  endif()
  set(depends "${CMAKE_MATCH_1}")

  file(READ "${BUILD}/debian/control" control)
  file(MAKE_DIRECTORY "${staging}/DEBIAN")
  file(WRITE "${staging}/DEBIAN/control" "${control}Installed-Size: ${installed_kib}\nDepends: ${depends}\n")
  set(md5sums "")
  foreach(entry IN LISTS entries)
    if(NOT IS_DIRECTORY "${entry}")
      file(MD5 "${entry}" md5)
      file(RELATIVE_PATH path "${staging}" "${entry}")
      string(APPEND md5sums "${md5}  ${path}\n")
    endif()
  endforeach()
  file(WRITE "${staging}/DEBIAN/md5sums" "${md5sums}")
  give_usual_modes()
  # dpkg-deb sorts the entries, but takes SOURCE_DATE_EPOCH only for files newer
  # than it: a file checked out before the last commit keeps its own time unless
  # it is given this one.
  execute_process(COMMAND find "${staging}" -exec touch --no-dereference "--date=@$ENV{SOURCE_DATE_EPOCH}" {} +
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${staging}" "${package}" COMMAND_ERROR_IS_FATAL ANY)
elseif(kind STREQUAL "tarball" OR kind STREQUAL "zip")
  # Unpacked, the package makes one folder named like it.
  string(REGEX REPLACE "\\.(tar\\.gz|zip)$" "" folder "${name}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${staging}/${folder}" --strip
                  COMMAND_ERROR_IS_FATAL ANY)
  give_usual_modes()
  if(kind STREQUAL "tarball")
    write_tarball("${staging}" "${folder}" "${package}")
  else()
    # The files alone, in name order: CMake's zip takes its times from
    # SOURCE_DATE_EPOCH, and a folder named would bring its files in the
    # filesystem's order.
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${staging}" "${staging}/*")
    list(SORT files)
    list(JOIN files "\n" files)
    file(WRITE "${BUILD}/zip-files.txt" "${files}\n")
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E tar cf "${package}" --format=zip "--files-from=${BUILD}/zip-files.txt"
      WORKING_DIRECTORY "${staging}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
else()
  message(FATAL_ERROR "cmake/release-packages.txt: ${PRESET} names the kind ${kind}; the kinds are tarball, deb and zip")
endif()
message(STATUS "Made ${package}")
