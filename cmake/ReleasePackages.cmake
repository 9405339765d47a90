# What Release.cmake and Package.cmake share: the list of packages a release
# ships, the record of a source archive's files, and the environment, time and
# locale, that every package is made in.

# Reads cmake/release-packages.txt. Sets <prefix>_presets to the presets in the
# list's order and, for each, <prefix>_<preset>_kind, _machine, _architecture and
# _name (the file name, with {version} still in it).
function(read_release_packages prefix)
  set(list_file "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/release-packages.txt")
  file(STRINGS "${list_file}" lines REGEX "^[^#]")
  set(presets)
  foreach(line IN LISTS lines)
    separate_arguments(fields UNIX_COMMAND "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 5)
      message(FATAL_ERROR "${list_file}: expected a preset, a kind, a machine, an architecture and a file name in: "
                          "${line}")
    endif()
    list(GET fields 0 preset)
    list(GET fields 1 kind)
    list(GET fields 2 machine)
    list(GET fields 3 architecture)
    list(GET fields 4 name)
    list(APPEND presets "${preset}")
    set(${prefix}_${preset}_kind "${kind}" PARENT_SCOPE)
    set(${prefix}_${preset}_machine "${machine}" PARENT_SCOPE)
    set(${prefix}_${preset}_architecture "${architecture}" PARENT_SCOPE)
    set(${prefix}_${preset}_name "${name}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_presets "${presets}" PARENT_SCOPE)
endfunction()

# The record that a release's source archive carries of its commit, its time and
# its files, for a release made from it where git is not: a line "commit <id>", a
# line "time <seconds since 1970>", then a line "<SHA-256>  <path>" for each file.
set(SOURCE_RECORD SOURCE-RECORD.txt)

# Reads the source's record of its files. Sets <prefix>_commit, <prefix>_time,
# <prefix>_paths and, for each path, <prefix>_sum_<path>.
function(read_source_record source prefix)
  file(STRINGS "${source}/${SOURCE_RECORD}" lines)
  set(paths)
  foreach(line IN LISTS lines)
    if(line MATCHES "^commit ([0-9a-f]+)$")
      set(${prefix}_commit "${CMAKE_MATCH_1}" PARENT_SCOPE)
    elseif(line MATCHES "^time ([0-9]+)$")
      set(${prefix}_time "${CMAKE_MATCH_1}" PARENT_SCOPE)
    elseif(line MATCHES "^([0-9a-f]+)  (.+)$")
      list(APPEND paths "${CMAKE_MATCH_2}")
      set(${prefix}_sum_${CMAKE_MATCH_2} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    else()
      message(FATAL_ERROR "${source}/${SOURCE_RECORD}: cannot read the line: ${line}")
    endif()
  endforeach()
  set(${prefix}_paths "${paths}" PARENT_SCOPE)
endfunction()

# Sets what every tool of a release reads from its environment: SOURCE_DATE_EPOCH,
# unless the caller has, to the time of the source's last commit, which a source
# archive's record gives where git is not; the time zone to UTC, since a zip
# stores local times; and the C locale, with no other language, so that no tool's
# translated words can reach a package.
function(set_release_environment source)
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT EXISTS "${source}/.git" AND EXISTS "${source}/${SOURCE_RECORD}")
    read_source_record("${source}" record)
    set(ENV{SOURCE_DATE_EPOCH} "${record_time}")
  endif()
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    if(NOT EXISTS "${source}/.git")
      message(FATAL_ERROR "${source} is neither a git checkout nor an unpacked source archive, so the time of "
                          "its last commit is unknown: set SOURCE_DATE_EPOCH to the release's time, in seconds "
                          "since 1970")
    endif()
    execute_process(
      COMMAND git -C "${source}" log -1 --format=%ct
      OUTPUT_VARIABLE epoch
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_VARIABLE git_said
      RESULT_VARIABLE failed)
    if(failed OR NOT epoch)
      message(FATAL_ERROR "git cannot tell the time of the last commit of ${source}, which the packages' "
                          "timestamps take (${failed}):\n${git_said}")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  endif()
  set(ENV{TZ} UTC)
  set(ENV{LC_ALL} C)
  unset(ENV{LANGUAGE})
endfunction()

# Sets <prefix>_name and <prefix>_version to the name and the version that the
# source's project() gives, their one home.
function(read_project source prefix)
  file(READ "${source}/CMakeLists.txt" text)
  if(NOT text MATCHES "project\\([ \t\r\n]*([A-Za-z0-9_.-]+)[^)]*VERSION[ \t\r\n]+([0-9]+(\\.[0-9]+)*)")
    message(FATAL_ERROR "${source}/CMakeLists.txt: no name and version found in project()")
  endif()
  set(${prefix}_name "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${prefix}_version "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# Archives the given folder of the given staging folder into a tarball: entries in
# name order, every time SOURCE_DATE_EPOCH, root as every owner, the usual modes
# whatever the umask, and gzip'd with no name or time.
function(write_tarball staging folder archive)
  execute_process(
    COMMAND tar --create --sort=name --format=gnu --owner=root:0 --group=root:0 --mode=u=rwX,go=rX
            "--mtime=@$ENV{SOURCE_DATE_EPOCH}" --directory "${staging}" "${folder}"
    COMMAND gzip -9n
    OUTPUT_FILE "${archive}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Sets <variable> to the file name of the package that the given build of the
# given preset makes, with the version that the build's project gives.
function(release_package_name build preset variable)
  file(STRINGS "${build}/CMakeCache.txt" version REGEX "^CMAKE_PROJECT_VERSION:")
  string(REGEX REPLACE "^[^=]*=" "" version "${version}")
  string(REPLACE "{version}" "${version}" name "${release_${preset}_name}")
  set(${variable} "${name}" PARENT_SCOPE)
endfunction()
