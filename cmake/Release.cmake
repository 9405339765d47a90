# Builds every package that cmake/release-packages.txt lists from this source
# tree, into dist/, with the source archive, the record of the build (.buildinfo),
# the bill of materials (.cdx.json) and their SHA-256 sums in dist/SHA256SUMS.
# Run from anywhere:
#
#   cmake -P cmake/Release.cmake
#   cmake -D REPLACE_DIST=ON -P cmake/Release.cmake    # replaces what dist/ holds
#   cmake -D MAINTAINER='Name <address>' -P cmake/Release.cmake
#   cmake -D SIGNING_KEY=<fingerprint> -P cmake/Release.cmake
#
# MAINTAINER names who publishes the release, in its Debian packages; without
# one, they name no contact, and the release says so at its end. SIGNING_KEY
# names the OpenPGP key, in gpg's keyring, that signs SHA256SUMS, into
# SHA256SUMS.asc; without one, the release says at its end that it is unsigned.
#
# The packages are reproducible: cmake/Package.cmake makes each afresh, with
# SOURCE_DATE_EPOCH, by default the time of the last commit, for every timestamp.
# A package names a version, so it must hold that version's commit and nothing
# else: a checkout with changes not committed, or one that git cannot read, or a
# tree that is neither a checkout nor an unpacked source archive whose files are
# those of its record, makes no packages at all.
#
# A release deletes nothing it did not make. It refuses, before it touches
# anything, when dist/ already holds files (an older release, or a signature kept
# there), unless asked to replace dist/ whole.
cmake_minimum_required(VERSION 3.25)

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH source)
set(dist "${source}/dist")
include("${CMAKE_CURRENT_LIST_DIR}/ReleasePackages.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/ReleaseRecords.cmake")

# Whatever neither git nor a source archive's record can vouch for is not
# released: a tree that is neither, or a checkout that git refuses to read (one
# owned by another user, say) or cannot.
if(NOT EXISTS "${source}/.git")
  if(NOT EXISTS "${source}/${SOURCE_RECORD}")
    message(FATAL_ERROR "${source} is neither a git checkout nor an unpacked source archive, so nothing shows that "
                        "it holds its version's commit and nothing else: make the release from a clone of the "
                        "repository, or from a release's source archive")
  endif()
  check_source_record("${source}")
else()
  execute_process(
    COMMAND git -C "${source}" status --porcelain --untracked-files=all
    OUTPUT_VARIABLE uncommitted
    ERROR_VARIABLE git_said
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "git cannot tell whether ${source} holds work not committed, so no release is made from it "
                        "(${failed}):\n${git_said}")
  endif()
  if(uncommitted)
    string(REGEX REPLACE "([^\n]+)" "  \\1" uncommitted "${uncommitted}")
    message(FATAL_ERROR "No release from uncommitted work: commit these changes, or set them aside, first:\n"
                        "${uncommitted}")
  endif()
endif()

# Whatever else a release needs, checked before anything is built: the entry in
# NEWS.md for the version, from which the Debian changelog is made, and the tools
# that make every package.
read_project("${source}" project)
set(version "${project_version}")
string(REPLACE "." "\\." version_pattern "${version}")
file(STRINGS "${source}/NEWS.md" entry REGEX "^## ${version_pattern}$")
if(NOT entry)
  message(FATAL_ERROR "NEWS.md has no entry \"## ${version}\" for the version that project() gives: "
                      "add one, saying what changed, and commit it")
endif()
read_release_packages(release)
set(kinds)
foreach(preset IN LISTS release_presets)
  list(APPEND kinds "${release_${preset}_kind}")
endforeach()
set(tools fakeroot)
if("tarball" IN_LIST kinds)
  list(APPEND tools tar gzip)
endif()
if("deb" IN_LIST kinds)
  list(APPEND tools dpkg-deb dpkg-shlibdeps)
endif()
set(missing_tools)
foreach(tool IN LISTS tools)
  string(TOUPPER "${tool}" variable)
  string(REPLACE "-" "_" variable "${variable}")
  find_program(${variable} ${tool})
  if(NOT ${variable})
    list(APPEND missing_tools ${tool})
  endif()
endforeach()
if(missing_tools)
  list(JOIN missing_tools ", " missing_tools)
  message(FATAL_ERROR "A release needs ${missing_tools}, which cannot be found (Debian: apt-get install fakeroot "
                      "dpkg-dev)")
endif()

file(GLOB_RECURSE kept LIST_DIRECTORIES false RELATIVE "${dist}" "${dist}/*")
if(kept AND NOT REPLACE_DIST)
  list(JOIN kept "\n  " kept)
  message(FATAL_ERROR "dist/ already holds files, which a release would mix with its own:\n  ${kept}\n"
                      "Move them out of dist/ first, or replace dist/ and all it holds with:\n"
                      "  cmake -D REPLACE_DIST=ON -P cmake/Release.cmake")
endif()

# One time and one locale for every package of the release.
set_release_environment("${source}")
message(STATUS "SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}")
if(SIGNING_KEY)
  check_signing_key("${SIGNING_KEY}")
endif()

set(packages)
foreach(preset IN LISTS release_presets)
  execute_process(
    COMMAND "${FAKEROOT}" "${CMAKE_COMMAND}" -D "PRESET=${preset}" -D "MAINTAINER=${MAINTAINER}" -P
            "${CMAKE_CURRENT_LIST_DIR}/Package.cmake" COMMAND_ERROR_IS_FATAL ANY)
  release_package_name("${source}/build/${preset}" "${preset}" name)
  list(APPEND packages "${source}/build/${preset}/${name}")
endforeach()

# The release is put together beside dist/ and then takes its place, so that a
# release that fails on the way leaves whatever dist/ held whole.
set(staged "${source}/build/release-dist")
file(REMOVE_RECURSE "${staged}")
file(COPY ${packages} DESTINATION "${staged}")
write_source_archive("${source}" "${project_name}" "${version}" "${staged}" archive)
list(APPEND packages "${archive}")
write_buildinfo("${source}" "${project_name}" "${version}" "${MAINTAINER}" "${release_presets}" "${packages}"
                "${staged}")
write_bill_of_materials("${source}" "${project_name}" "${version}" "${release_presets}" "${archive}" "${staged}")
set(sums "")
foreach(released IN LISTS packages ITEMS "${staged}/${project_name}-${version}.buildinfo"
                  "${staged}/${project_name}-${version}.cdx.json")
  file(SHA256 "${released}" hash)
  cmake_path(GET released FILENAME name)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${staged}/SHA256SUMS" "${sums}")
if(SIGNING_KEY)
  sign_sums("${SIGNING_KEY}" "${staged}/SHA256SUMS")
endif()
if(REPLACE_DIST)
  file(REMOVE_RECURSE "${dist}")
endif()
file(RENAME "${staged}" "${dist}")
message(STATUS "Packages and SHA256SUMS are in ${dist}")
if(NOT MAINTAINER AND "deb" IN_LIST kinds)
  message(NOTICE "\nThe Debian packages of this release name no maintainer contact, which Debian's\n"
          "policy requires: they are not for publishing. To publish, make the release\n"
          "again, naming yourself:\n  cmake -D MAINTAINER='Your Name <you@example.org>' -D REPLACE_DIST=ON -P cmake/Release.cmake")
endif()
if(NOT SIGNING_KEY)
  message(NOTICE "\nSHA256SUMS is not signed, so nothing shows who made this release. To sign it,\n"
          "make the release again, naming your OpenPGP key:\n"
          "  cmake -D SIGNING_KEY=<fingerprint> -D REPLACE_DIST=ON -P cmake/Release.cmake")
endif()
