# Verifies a release: checks each file against its line in the release's
# SHA256SUMS, then rebuilds every package from the release's source archive
# alone, as its own release command makes them, and says, file by file, whether
# the rebuilt bytes are the release's. Where they differ, it names the Debian
# packages that the release's .buildinfo records at other versions than this
# machine has. Run from anywhere:
#
#   cmake -D RELEASE=<folder> [-D WORK=<folder>] -P cmake/Verify.cmake
#
# The folder holds the release: SHA256SUMS, the source archive and the
# .buildinfo, with the packages beside them. The source archive is unpacked, and
# its release made with the maintainer the .buildinfo records, in WORK, by
# default build/verify of this tree, which it deletes and makes afresh. It ends with
# status 0 only when every file matches. It does not check SHA256SUMS.asc: check
# it with gpgv against the publisher's key first, as README.md shows.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED RELEASE)
  message(FATAL_ERROR "Name the folder of the release to verify: cmake -D RELEASE=<folder> -P cmake/Verify.cmake")
endif()
cmake_path(ABSOLUTE_PATH RELEASE NORMALIZE)
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH source)
if(DEFINED WORK)
  cmake_path(ABSOLUTE_PATH WORK NORMALIZE OUTPUT_VARIABLE work)
else()
  set(work "${source}/build/verify")
endif()

# The files SHA256SUMS lists, and each one's sum there.
if(NOT EXISTS "${RELEASE}/SHA256SUMS")
  message(FATAL_ERROR "${RELEASE} holds no SHA256SUMS: is it a release?")
endif()
file(STRINGS "${RELEASE}/SHA256SUMS" lines)
set(listed)
set(problems)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9a-f]+)  ([^/]+)$")
    list(APPEND problems "SHA256SUMS: cannot read the line: ${line}")
    continue()
  endif()
  set(name "${CMAKE_MATCH_2}")
  set(listed_sum_${name} "${CMAKE_MATCH_1}")
  list(APPEND listed "${name}")
  if(NOT EXISTS "${RELEASE}/${name}")
    list(APPEND problems "${name}: listed in SHA256SUMS, missing from the release")
    continue()
  endif()
  file(SHA256 "${RELEASE}/${name}" sum)
  if(NOT sum STREQUAL listed_sum_${name})
    list(APPEND problems "${name}: its SHA-256 sum is not the one SHA256SUMS gives")
  endif()
endforeach()

# The source archive, by the name and version that the .buildinfo gives.
file(GLOB buildinfo "${RELEASE}/*.buildinfo")
list(LENGTH buildinfo count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${RELEASE} must hold one .buildinfo, the record of the release's build; it holds ${count}")
endif()
file(STRINGS "${buildinfo}" record)
foreach(field Source Version Maintainer)
  set(value "")
  foreach(line IN LISTS record)
    if(line MATCHES "^${field}: (.+)$")
      set(value "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(record_${field} "${value}")
endforeach()
set(archive "${record_Source}-${record_Version}.tar.gz")
if(NOT record_Source OR NOT record_Version)
  message(FATAL_ERROR "${buildinfo} gives no Source or Version")
endif()
if(NOT EXISTS "${RELEASE}/${archive}")
  message(FATAL_ERROR "${RELEASE} holds no source archive ${archive}, which its .buildinfo names")
endif()

# The release made again from the source archive alone.
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND tar -xzf "${RELEASE}/${archive}" -C "${work}" COMMAND_ERROR_IS_FATAL ANY)
set(rebuilt "${work}/${record_Source}-${record_Version}")
message(STATUS "Making the release again from ${archive}, in ${rebuilt}")
# The release's own time and maintainer, whatever this environment says.
unset(ENV{SOURCE_DATE_EPOCH})
execute_process(
  COMMAND "${CMAKE_COMMAND}" -D "MAINTAINER=${record_Maintainer}" -P "${rebuilt}/cmake/Release.cmake"
  OUTPUT_FILE "${work}/release.log"
  ERROR_FILE "${work}/release.log"
  RESULT_VARIABLE failed)
if(failed)
  file(STRINGS "${work}/release.log" said)
  list(FILTER said INCLUDE REGEX "[^ ]")
  list(SUBLIST said 0 20 said)
  list(JOIN said "\n  " said)
  list(APPEND problems "${archive}: no release could be made from it:\n  ${said}")
else()
  foreach(name IN LISTS listed)
    if(NOT EXISTS "${RELEASE}/${name}")
      continue()
    endif()
    if(NOT EXISTS "${rebuilt}/dist/${name}")
      list(APPEND problems "${name}: the release made again has no such file")
      continue()
    endif()
    file(SHA256 "${RELEASE}/${name}" sum)
    file(SHA256 "${rebuilt}/dist/${name}" rebuilt_sum)
    if(sum STREQUAL rebuilt_sum)
      message(STATUS "${name}: the same bytes, made again")
    else()
      list(APPEND problems "${name}: differs from the one made again")
      set(differs TRUE)
    endif()
  endforeach()
endif()

# Where bytes differ, the tools that may tell why: those the .buildinfo records
# at another version than this machine has.
if(differs)
  set(other_tools)
  foreach(line IN LISTS record)
    if(line MATCHES "^ ([^ ]+) \\(= ([^)]+)\\),?$")
      set(package "${CMAKE_MATCH_1}")
      set(recorded "${CMAKE_MATCH_2}")
      execute_process(COMMAND dpkg-query --show "--showformat=\${Version}" "${package}" OUTPUT_VARIABLE here
                      ERROR_QUIET)
      if(NOT here STREQUAL recorded)
        if(NOT here)
          set(here "not installed")
        endif()
        list(APPEND other_tools "${package}: ${recorded} in the release, ${here} here")
      endif()
    endif()
  endforeach()
  if(other_tools)
    list(JOIN other_tools "\n  " other_tools)
    list(APPEND problems "the release was built with other versions of:\n  ${other_tools}")
  else()
    list(APPEND problems "every Debian package that the .buildinfo records is here at its version, so the \
difference comes from elsewhere")
  endif()
endif()

if(problems)
  list(JOIN problems "\n" problems)
  message(FATAL_ERROR "The release in ${RELEASE} does not verify:\n${problems}")
endif()
message(STATUS "The release in ${RELEASE} verifies: every file is the one its source archive makes")
