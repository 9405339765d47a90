# What a release writes beside its packages, so that anyone can check it: the
# source archive, the record of the build, the bill of materials and the
# signature. Release.cmake includes it after ReleasePackages.cmake. None of them
# holds a time but the release's, a path or a name of the builder.

# Stops the release, naming them, when the files of an unpacked source archive
# are not those its record gives: a file changed, missing or added. The build and
# dist folders, the release's own, are left out.
function(check_source_record source)
  read_source_record("${source}" record)
  set(problems)
  foreach(path IN LISTS record_paths)
    if(NOT EXISTS "${source}/${path}")
      list(APPEND problems "missing: ${path}")
    else()
      file(SHA256 "${source}/${path}" sum)
      if(NOT sum STREQUAL record_sum_${path})
        list(APPEND problems "changed: ${path}")
      endif()
    endif()
  endforeach()
  file(GLOB entries RELATIVE "${source}" "${source}/*")
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^(build|dist)$" OR entry STREQUAL SOURCE_RECORD)
      continue()
    endif()
    if(IS_DIRECTORY "${source}/${entry}")
      file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${source}" "${source}/${entry}/*")
    else()
      set(found "${entry}")
    endif()
    foreach(path IN LISTS found)
      if(NOT path IN_LIST record_paths)
        list(APPEND problems "not in the archive: ${path}")
      endif()
    endforeach()
  endforeach()
  if(problems)
    list(SORT problems)
    list(JOIN problems "\n  " problems)
    message(FATAL_ERROR "No release from a source that differs from its archive's record, ${SOURCE_RECORD}:\n"
                        "  ${problems}")
  endif()
endfunction()

# Writes the source archive of the release, <name>-<version>.tar.gz, into the
# given folder: one top folder holding the commit's files and the record of them,
# in name order, every time the release's, root as every owner, and gzip'd with
# no name or time. From a checkout, the files are git's; from an unpacked source
# archive, its record's. Sets <variable> to the archive's path.
function(write_source_archive source name version into variable)
  release_commit("${source}" commit)
  if(EXISTS "${source}/.git")
    execute_process(COMMAND git -C "${source}" ls-files OUTPUT_VARIABLE paths COMMAND_ERROR_IS_FATAL ANY)
    # git quotes a path with unusual characters, which a CMake list could not
    # carry whole either.
    if(paths MATCHES "(^|\n)\"|;")
      message(FATAL_ERROR "A path in ${source} holds a character that the source archive cannot take:\n${paths}")
    endif()
    string(REGEX MATCHALL "[^\n]+" paths "${paths}")
  else()
    read_source_record("${source}" record)
    set(paths "${record_paths}")
  endif()
  set(folder "${name}-${version}")
  set(staging "${into}/source")
  file(REMOVE_RECURSE "${staging}")
  set(record "commit ${commit}\ntime $ENV{SOURCE_DATE_EPOCH}\n")
  foreach(path IN LISTS paths)
    cmake_path(GET path PARENT_PATH parent)
    file(COPY "${source}/${path}" DESTINATION "${staging}/${folder}/${parent}")
    file(SHA256 "${source}/${path}" sum)
    string(APPEND record "${sum}  ${path}\n")
  endforeach()
  file(WRITE "${staging}/${folder}/${SOURCE_RECORD}" "${record}")
  set(archive "${into}/${folder}.tar.gz")
  write_tarball("${staging}" "${folder}" "${archive}")
  file(REMOVE_RECURSE "${staging}")
  set(${variable} "${archive}" PARENT_SCOPE)
endfunction()

# Sets <variable> to the Debian packages, "<package> (= <version>)" and sorted,
# that hold the given files, or of the given names.
function(installed_packages variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FILES;NAMES")
  set(names ${arg_NAMES})
  list(REMOVE_DUPLICATES arg_FILES)
  foreach(file IN LISTS arg_FILES)
    # dpkg may know a file of /usr/bin by the path it had before /bin and /usr
    # were merged.
    string(REGEX REPLACE "^/usr/(bin|sbin|lib)/" "/\\1/" unmerged "${file}")
    foreach(path IN ITEMS "${file}" "${unmerged}")
      execute_process(
        COMMAND dpkg-query --search "${path}"
        OUTPUT_VARIABLE owners
        ERROR_VARIABLE unowned
        RESULT_VARIABLE failed)
      if(NOT failed)
        break()
      endif()
    endforeach()
    if(failed)
      message(FATAL_ERROR "Cannot tell which Debian package holds ${file}, a tool of the build: ${unowned}")
    endif()
    string(REGEX MATCHALL "[^\n]+" owners "${owners}")
    foreach(owner IN LISTS owners)
      string(REGEX REPLACE ": /.*" "" owner "${owner}")
      string(REPLACE ", " ";" owner "${owner}")
      list(APPEND names ${owner})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  execute_process(
    COMMAND dpkg-query --show "--showformat=\${binary:Package} (= \${Version})\n" ${names}
    OUTPUT_VARIABLE packages COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" packages "${packages}")
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  set(${variable} "${packages}" PARENT_SCOPE)
endfunction()

# Sets <prefix>_packages to the parts linked into the program of each given
# preset's build, as "<package>:<architecture>", and for each part
# <prefix>_version_<part> and <prefix>_licence_<part>, and <prefix>_parts_<preset>
# to a preset's own parts. They come from what the notices were written from.
function(read_linked_parts prefix presets source)
  set(all)
  foreach(preset IN LISTS presets)
    set(build "${source}/build/${preset}")
    set(rows)
    if(EXISTS "${build}/THIRD-PARTY-PARTS.txt")
      file(STRINGS "${build}/THIRD-PARTY-PARTS.txt" rows)
    else()
      # Only a package with no program of its own, built with no C++ compiler,
      # has no parts.
      file(GLOB compiler "${build}/CMakeFiles/*/CMakeCXXCompiler.cmake")
      if(compiler)
        message(FATAL_ERROR "${build} holds no THIRD-PARTY-PARTS.txt, which the notices' script writes")
      endif()
    endif()
    set(own)
    foreach(row IN LISTS rows)
      string(REPLACE "\t" ";" fields "${row}")
      list(GET fields 0 package)
      list(GET fields 1 architecture)
      list(GET fields 2 version)
      list(GET fields 3 licence)
      set(part "${package}:${architecture}")
      list(APPEND own "${part}")
      set(${prefix}_version_${part} "${version}" PARENT_SCOPE)
      set(${prefix}_licence_${part} "${licence}" PARENT_SCOPE)
    endforeach()
    set(${prefix}_parts_${preset} "${own}" PARENT_SCOPE)
    list(APPEND all ${own})
  endforeach()
  list(REMOVE_DUPLICATES all)
  list(SORT all)
  set(${prefix}_packages "${all}" PARENT_SCOPE)
endfunction()

# Writes <name>-<version>.buildinfo into the given folder: the commit, the time,
# the maintainer the Debian packages name (empty for none), each released file's
# sum and size, and the version of every Debian package
# that went into the packages (compilers, binutils, the libraries linked in, the
# tools that archive them) with the machine's distribution and architecture.
function(write_buildinfo source name version maintainer presets files into)
  set(tools)
  foreach(preset IN LISTS presets)
    set(build "${source}/build/${preset}")
    foreach(variable CMAKE_AR CMAKE_RANLIB CMAKE_LINKER CMAKE_OBJCOPY CMAKE_STRIP)
      file(STRINGS "${build}/CMakeCache.txt" value REGEX "^${variable}:[A-Z]+=")
      string(REGEX REPLACE "^[^=]*=" "" value "${value}")
      if(value AND EXISTS "${value}")
        list(APPEND tools "${value}")
      endif()
    endforeach()
    # The compilers, which a toolchain file sets outside the cache.
    set(compiler "")
    file(GLOB compiler_files "${build}/CMakeFiles/*/CMake*Compiler.cmake")
    foreach(compiler_file IN LISTS compiler_files)
      file(STRINGS "${compiler_file}" value REGEX "^set\\(CMAKE_[A-Z]+_COMPILER \"")
      string(REGEX REPLACE "^set\\(CMAKE_([A-Z]+)_COMPILER \"([^\"]*)\"\\)$" "\\1;\\2" value "${value}")
      list(GET value 1 path)
      list(GET value 0 language)
      if(NOT IS_ABSOLUTE "${path}")
        find_program(found_${language}_${preset} "${path}" REQUIRED)
        set(path "${found_${language}_${preset}}")
      endif()
      list(APPEND tools "${path}")
      if(language STREQUAL "CXX")
        set(compiler "${path}")
      endif()
    endforeach()
    # What the compiler runs in turn: its compiler proper, assembler and linker.
    if(NOT compiler)
      continue()
    endif()
    foreach(program cc1plus as ld)
      execute_process(COMMAND "${compiler}" -print-prog-name=${program} OUTPUT_VARIABLE found
                      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      if(NOT IS_ABSOLUTE "${found}")
        find_program(found_${program}_${preset} "${found}" REQUIRED)
        set(found "${found_${program}_${preset}}")
      endif()
      list(APPEND tools "${found}")
    endforeach()
  endforeach()
  foreach(tool tar gzip fakeroot dpkg-deb dpkg-shlibdeps)
    find_program(${tool}_program ${tool} REQUIRED)
    list(APPEND tools "${${tool}_program}")
  endforeach()
  list(APPEND tools "${CMAKE_COMMAND}")
  set(real)
  foreach(tool IN LISTS tools)
    file(REAL_PATH "${tool}" tool)
    list(APPEND real "${tool}")
  endforeach()
  read_linked_parts(linked "${presets}" "${source}")
  # A .deb's Depends comes from the C library's own package for its architecture.
  set(libraries ${linked_packages})
  foreach(preset IN LISTS presets)
    if(release_${preset}_kind STREQUAL "deb")
      list(APPEND libraries "libc6:${release_${preset}_architecture}")
    endif()
  endforeach()
  installed_packages(packages FILES ${real} NAMES ${libraries})
  list(JOIN packages ",\n " packages)

  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS /etc/os-release id REGEX "^ID=")
  file(STRINGS /etc/os-release version_id REGEX "^VERSION_ID=")
  string(REGEX REPLACE "^[A-Z_]+=\"?([^\"]*)\"?$" "\\1" id "${id}")
  string(REGEX REPLACE "^[A-Z_]+=\"?([^\"]*)\"?$" "\\1" version_id "${version_id}")
  set(distribution "${id} ${version_id}")
  release_commit("${source}" commit)
  if(maintainer)
    set(maintainer " ${maintainer}")
  endif()
  set(sums "")
  foreach(file IN LISTS files)
    file(SHA256 "${file}" sum)
    file(SIZE "${file}" size)
    cmake_path(GET file FILENAME file_name)
    string(APPEND sums "\n ${sum} ${size} ${file_name}")
  endforeach()
  file(WRITE "${into}/${name}-${version}.buildinfo"
       "Format: value-report-buildinfo 1\n"
       "Source: ${name}\n"
       "Version: ${version}\n"
       "Commit: ${commit}\n"
       "Source-Date-Epoch: $ENV{SOURCE_DATE_EPOCH}\n"
       "Maintainer:${maintainer}\n"
       "Build-Distribution: ${distribution}\n"
       "Build-Architecture: ${architecture}\n"
       "Checksums-Sha256:${sums}\n"
       "Installed-Build-Depends:\n ${packages}\n")
endfunction()

# Sets <variable> to the commit the release is made from: git's, or the source
# archive's record's.
function(release_commit source variable)
  if(EXISTS "${source}/.git")
    execute_process(COMMAND git -C "${source}" rev-parse HEAD OUTPUT_VARIABLE commit
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  else()
    read_source_record("${source}" record)
    set(commit "${record_commit}")
  endif()
  set(${variable} "${commit}" PARENT_SCOPE)
endfunction()

# Adds a JSON member or element to the JSON text in <variable>.
macro(json_set variable)
  string(JSON ${variable} SET "${${variable}}" ${ARGN})
endmacro()

# Sets <variable> to a JSON string of the given text.
function(json_string text variable)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${variable} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Sets <variable> to a CycloneDX file component of the given name, with the
# SHA-256 sum of the given file.
function(file_component name file variable)
  file(SHA256 "${file}" sum)
  json_string("${name}" name)
  set(${variable} "{\"type\": \"file\", \"bom-ref\": ${name}, \"name\": ${name}, \
\"hashes\": [{\"alg\": \"SHA-256\", \"content\": \"${sum}\"}]}" PARENT_SCOPE)
endfunction()

# Writes the release's bill of materials, <name>-<version>.cdx.json, in CycloneDX
# JSON into the given folder: the source archive, each package with each file it
# holds, and each part linked into each package's program, with its version and
# its licence as an SPDX expression, from what the notices were written from.
function(write_bill_of_materials source name version presets archive into)
  read_linked_parts(linked "${presets}" "${source}")
  string(TIMESTAMP time "%Y-%m-%dT%H:%M:%SZ" UTC)
  set(bom "{}")
  json_set(bom bomFormat "\"CycloneDX\"")
  json_set(bom specVersion "\"1.6\"")
  json_set(bom version 1)
  json_set(bom metadata "{}")
  json_set(bom metadata timestamp "\"${time}\"")
  json_set(bom metadata component "{\"type\": \"application\", \"bom-ref\": \"${name}\", \"name\": \"${name}\", \
\"version\": \"${version}\", \"licenses\": [{\"license\": {\"id\": \"MIT\"}}]}")
  json_set(bom components "[]")
  json_set(bom dependencies "[]")
  cmake_path(GET archive FILENAME archive_name)
  file_component("${archive_name}" "${archive}" component)
  json_set(bom components 0 "${component}")
  set(index 1)
  set(dependency 0)
  foreach(preset IN LISTS presets)
    release_package_name("${source}/build/${preset}" "${preset}" package)
    file_component("${package}" "${source}/build/${preset}/${package}" component)
    json_set(component components "[]")
    set(staging "${source}/build/${preset}/staging")
    set(program "")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${staging}" "${staging}/*")
    list(FILTER files EXCLUDE REGEX "^DEBIAN/")
    list(SORT files)
    set(file_index 0)
    foreach(path IN LISTS files)
      file_component("${package}/${path}" "${staging}/${path}" inner)
      json_set(component components ${file_index} "${inner}")
      math(EXPR file_index "${file_index} + 1")
      if(path MATCHES "(^|/)value-report(\\.exe)?$")
        set(program "${package}/${path}")
      endif()
    endforeach()
    json_set(bom components ${index} "${component}")
    math(EXPR index "${index} + 1")
    # The program depends on the parts linked into it.
    if(NOT program)
      continue()
    endif()
    set(refs "")
    foreach(part IN LISTS linked_parts_${preset})
      json_string("${part}@${linked_version_${part}}" ref)
      list(APPEND refs "${ref}")
    endforeach()
    list(JOIN refs ", " refs)
    json_string("${program}" program)
    json_set(bom dependencies ${dependency} "{\"ref\": ${program}, \"dependsOn\": [${refs}]}")
    math(EXPR dependency "${dependency} + 1")
  endforeach()
  foreach(part IN LISTS linked_packages)
    string(REPLACE ":" ";" fields "${part}")
    list(GET fields 0 package)
    json_string("${part}@${linked_version_${part}}" ref)
    json_string("${linked_version_${part}}" part_version)
    json_string("${linked_licence_${part}}" licence)
    json_set(bom components ${index} "{\"type\": \"library\", \"bom-ref\": ${ref}, \"name\": \"${package}\", \
\"version\": ${part_version}, \"licenses\": [{\"expression\": ${licence}}]}")
    math(EXPR index "${index} + 1")
  endforeach()
  file(WRITE "${into}/${name}-${version}.cdx.json" "${bom}\n")
endfunction()

# Signs with gpg and the given key, at the release's time, so that the same key
# signs the same file into the same bytes: gpg's own time would show the clock.
# Stops the release, with gpg's words, when it cannot.
function(gpg_sign key what)
  find_program(GPG_EXECUTABLE gpg)
  if(NOT GPG_EXECUTABLE)
    message(FATAL_ERROR "SIGNING_KEY is given, and gpg, which signs with it, cannot be found (Debian: apt-get "
                        "install gnupg)")
  endif()
  execute_process(
    COMMAND "${GPG_EXECUTABLE}" --batch --no-tty --yes --local-user "${key}"
            "--faked-system-time=$ENV{SOURCE_DATE_EPOCH}!" --armor --detach-sign ${ARGN}
    OUTPUT_QUIET
    ERROR_VARIABLE said
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "The key ${key} cannot sign ${what}; gpg says:\n${said}")
  endif()
endfunction()

# Stops the release before it builds anything when the given key cannot sign. The
# trial signature goes to standard output: gpg deletes a file it fails to write,
# and run as root would delete /dev/null.
function(check_signing_key key)
  gpg_sign("${key}" "(tried before the release is built, so nothing was)" --output - /dev/null)
endfunction()

# Signs SHA256SUMS into SHA256SUMS.asc beside it.
function(sign_sums key sums)
  gpg_sign("${key}" "${sums}" --output "${sums}.asc" "${sums}")
endfunction()
