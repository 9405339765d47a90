# What the release scripts, the package tests and the benchmark share: the list
# of packages a release ships, the list of what it needs, the project's name and
# version, the NEWS entry of a version, the Debian changelog and its default
# maintainer, the source archive, the owners of installed files and the
# environment every package is made in.
# Sourced; run, it prints the list's presets and kinds, a package a line, for the
# tests' CMake.

release_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release_list=$release_root/cmake/release-packages.txt
depends_list=$release_root/cmake/depends.control
# The maintainer a Debian package names when its maker names none: no contact,
# so not for publishing.
unnamed_maintainer="The value-report developers"

# Makes a failed command, which stops the script (set -e), say where it stopped:
# the command itself may say nothing. A failure within $( ) is told once, by the
# command that holds it.
name_failures() {
    set -E
    trap 'tell_failure $? $LINENO "$BASH_COMMAND"' ERR
}
tell_failure() {
    ((BASH_SUBSHELL)) || printf '%s: stopped at line %s of %s, where this failed with status %s: %s\n' \
        "${0##*/}" "$2" "${BASH_SOURCE[1]##*/}" "$1" "$3" >&2
}

# Stops the script, saying why, its name first.
die() {
    printf '%s: %s\n' "${0##*/}" "$1" >&2
    (($# == 1)) || printf '%s\n' "${@:2}" >&2
    exit 1
}

# Sets the arrays presets, kinds, machines, architectures and names (the file
# names, with the given version in place of {version}), one entry a package, in
# the list's order. A line it cannot read stops it, naming the line.
read_release_packages() {
    local version=$1 line preset kind machine architecture name extra
    presets=() kinds=() machines=() architectures=() names=()
    while IFS= read -r line; do
        [[ -n $line && $line != \#* ]] || continue
        read -r preset kind machine architecture name extra <<<"$line"
        [[ -n $name && -z $extra && $kind =~ ^(tarball|deb|zip)$ ]] ||
            die "$release_list: expected a preset, a kind (tarball, deb or zip), a machine, an architecture and a file name in: $line"
        presets+=("$preset") kinds+=("$kind") machines+=("$machine") architectures+=("$architecture")
        names+=("${name//\{version\}/$version}")
    done <"$release_list"
}

# Sets project_name, project_version and project_description from the source's
# project(), their one home.
read_project() {
    local text
    text=$(<"$1/CMakeLists.txt")
    [[ $text =~ project\([[:space:]]*([A-Za-z0-9_.-]+)[^\)]*VERSION[[:space:]]+([0-9]+(\.[0-9]+)*) ]] ||
        die "$1/CMakeLists.txt: no name and version found in project()"
    # shellcheck disable=SC2034 # for the scripts that source this file
    project_name=${BASH_REMATCH[1]} project_version=${BASH_REMATCH[2]}
    [[ $text =~ project\([^\)]*DESCRIPTION[[:space:]]+\"([^\"]*)\" ]] || project_description=
    # shellcheck disable=SC2034
    project_description=${BASH_REMATCH[1]:-}
}

# Prints the changes that NEWS.md gives for the given version, as a Debian
# changelog lists them; stops when it has no entry "## <version>", or when a line
# is too long for the changelog's 80 columns.
news_changes() {
    local version=$1 line in_entry=0 changes=
    while IFS= read -r line; do
        ((${#line} <= 78)) ||
            die "NEWS.md: keep lines within 78 columns, so that the Debian changelog's fit in 80: $line"
        if [[ $line == "## "* ]]; then
            in_entry=0
            [[ $line != "## $version" ]] || in_entry=1
        elif ((in_entry)) && [[ $line == "- "* ]]; then
            changes+="  * ${line#- }"$'\n'
        elif ((in_entry)) && [[ $line == "  "* ]]; then
            changes+="    ${line#  }"$'\n'
        fi
    done <"$release_root/NEWS.md"
    [[ -n $changes ]] ||
        die "NEWS.md has no entry \"## $version\" for the version that project() gives: add one, saying what changed, and commit it"
    printf '%s' "$changes"
}

# Prints what the given purposes need, their fields of cmake/depends.control
# joined into one list. A purpose it does not know, or a field it cannot find,
# stops it.
depends_of() {
    local purpose fields=()
    for purpose; do
        case $purpose in
        build) fields+=(Build-Depends) ;;
        test) fields+=(X-Test-Depends) ;;
        release) fields+=(Build-Depends-Arch) ;;
        sign) fields+=(X-Sign-Depends) ;;
        develop) fields+=(X-Develop-Depends) ;;
        *) die "No purpose $purpose in $depends_list: build, test, release, sign or develop" ;;
        esac
    done
    awk -v wanted=" ${fields[*]} " '
        /^#/ { next }
        /^[^ \t]/ { field = $0; sub(/:.*/, "", field); taking = index(wanted, " " field " ") > 0
                    if (taking) { found[field] = 1; sub(/^[^:]*:/, "") } }
        taking { gsub(/[ \t]+/, " "); sub(/^ /, ""); sub(/,? ?$/, ""); if ($0 != "") list = list (list == "" ? "" : ", ") $0 }
        END { n = split(wanted, names, " "); for (i = 1; i <= n; i++) if (!(names[i] in found)) exit 1; print list }' \
        "$depends_list" || die "$depends_list lacks a field of: ${fields[*]}"
}

# Prints the Debian changelog of the project's version, from NEWS.md, signed by
# the given maintainer, or the developers with no contact, at SOURCE_DATE_EPOCH.
write_changelog() {
    local changes date
    changes=$(news_changes "$project_version")
    date=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%a, %d %b %Y %H:%M:%S +0000')
    printf '%s (%s) unstable; urgency=medium\n\n%s\n\n -- %s  %s\n' "$project_name" "$project_version" "$changes" \
        "${1:-$unnamed_maintainer <>}" "$date"
}

# Writes the source archive of the given commit of the given checkout, as
# git archive makes it: one top folder, named for the project and version, the
# commit's time on every file, and the commit's id in its header, which
# git get-tar-commit-id reads. No setting of the builder's git changes its
# bytes: line endings and modes are the commit's own.
write_source_archive() {
    local checkout=$1 commit=$2 archive=$3
    git -C "$checkout" -c core.autocrlf=false -c core.eol=lf -c tar.umask=0022 archive --format=tar \
        --prefix="$project_name-$project_version/" "$commit" | gzip -9n >"$archive" ||
        die "git archive and gzip cannot make $archive of $commit"
}

# Prints "<package>[:<architecture>]<tab><file>" for each installed Debian package
# that holds one of the given files, a line each on standard input. dpkg knows a
# file of /usr/bin, /usr/sbin or /usr/lib by the path it was installed at, which
# before /usr was merged was outside /usr. A file that no package holds stops it.
owners_of() {
    local file said
    local -a files unmerged=()
    local -A file_of=() owned=()
    mapfile -t files
    for file in "${files[@]}"; do file_of[$file]=$file; done
    # Its status is 1 when some file has no owner, which the second call tries.
    said=$(dpkg-query --search "${files[@]}" 2>/dev/null) || (($? == 1)) || die "dpkg-query --search failed"
    print_owners <<<"$said"
    for file in "${files[@]}"; do
        [[ -z ${owned[$file]:-} ]] || continue
        [[ $file =~ ^/usr/(s?bin|lib)/ ]] || die "Cannot tell which Debian package holds $file"
        file_of[${file#/usr}]=$file unmerged+=("${file#/usr}")
    done
    ((${#unmerged[@]})) || return 0
    said=$(dpkg-query --search "${unmerged[@]}" 2>&1) || die "Cannot tell which Debian package holds these files:" "$said"
    print_owners <<<"$said"
}

# Prints the owners that dpkg-query --search's lines give, for owners_of. Its
# lines of diversions name no owner; a line of another form stops it.
print_owners() {
    local line owner
    while IFS= read -r line; do
        [[ -n $line && ! $line =~ ^(local\ diversion|diversion\ by\ [^\ ]+)\ (from|to):\ / ]] || continue
        [[ $line =~ ^([a-z0-9][a-z0-9+.:,\ -]*):\ (/.*)$ && -n ${file_of[${BASH_REMATCH[2]}]:-} ]] ||
            die "dpkg-query --search gave a line that cannot be read, so a file's package is unknown: $line"
        owned[${file_of[${BASH_REMATCH[2]}]}]=1
        for owner in ${BASH_REMATCH[1]//,/ }; do
            printf '%s\t%s\n' "$owner" "${file_of[${BASH_REMATCH[2]}]}"
        done
    done
}

# Exports what every tool of a release reads from its environment:
# SOURCE_DATE_EPOCH, unless the caller has set it, the time of the source's last
# commit; the time zone UTC, since a zip stores local times; and the C locale,
# with no other language or locale setting, so that no tool's translated words,
# nor the builder's locale, can reach a package or a record.
set_release_environment() {
    if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
        [[ -e $release_root/.git ]] ||
            die "$release_root is no git checkout, so the time of its last commit is unknown: set SOURCE_DATE_EPOCH to the release's time, in seconds since 1970"
        if ! SOURCE_DATE_EPOCH=$(git -C "$release_root" log -1 --format=%ct 2>&1) ||
            [[ ! $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]]; then
            die "git cannot tell the time of the last commit of $release_root, which the packages' timestamps take:" \
                "$SOURCE_DATE_EPOCH"
        fi
    fi
    [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH is $SOURCE_DATE_EPOCH, not a count of seconds"
    unset LANGUAGE LANG "${!LC_@}"
    export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
}

# Archives the given folder of the given staging folder into a tarball: entries in
# name order, every time SOURCE_DATE_EPOCH, root as every owner, the usual modes
# whatever the umask, and gzip'd with no name or time.
write_tarball() {
    local staging=$1 folder=$2 archive=$3
    tar --create --sort=name --format=gnu --owner=root:0 --group=root:0 --mode=u=rwX,go=rX \
        --mtime="@$SOURCE_DATE_EPOCH" --directory "$staging" "$folder" | gzip -9n >"$archive" ||
        die "tar and gzip cannot make $archive"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -euo pipefail
    shopt -s inherit_errexit
    read_release_packages ""
    for i in "${!presets[@]}"; do
        echo "${presets[i]} ${kinds[i]}"
    done
fi
