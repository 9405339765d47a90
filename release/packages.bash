# What the release scripts, the package tests and the benchmark share, sourced.

release_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release_list=$release_root/cmake/release-packages.txt depends_list=$release_root/cmake/depends.control
# The maintainer of a .deb whose maker names none: no contact, not for publishing.
unnamed_maintainer="The value-report developers"
# A build's programs: the system's, as in a clean root, none of /usr/local's.
system_path=/usr/sbin:/usr/bin:/sbin:/bin local_root=/usr/local
# Translated words and replace refs reach no script; a failure in $( ) stops it.
export LC_ALL=C GIT_NO_REPLACE_OBJECTS=1
unset LANGUAGE
shopt -s inherit_errexit

# Makes a failed command, which may say nothing, say where it stopped the script.
name_failures() {
    set -E
    trap 'tell_failure $? $LINENO "$BASH_COMMAND"' ERR
}
tell_failure() {
    ((BASH_SUBSHELL)) || printf '%s: stopped at line %s of %s, where this failed with status %s: %s\n' \
        "${0##*/}" "$2" "${BASH_SOURCE[1]##*/}" "$1" "$3" >&2
}

die() {
    printf '%s: %s\n' "${0##*/}" "$1" >&2
    (($# == 1)) || printf '%s\n' "${@:2}" >&2
    exit 1
}

# Sets the arrays presets, kinds, machines, architectures and names (the given
# version in place of {version}), an entry a package, in the list's order.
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

read_project() {
    local text
    text=$(<"$1/CMakeLists.txt")
    [[ $text =~ project\([[:space:]]*([A-Za-z0-9_.-]+)[^\)]*VERSION[[:space:]]+([0-9]+(\.[0-9]+)*) ]] ||
        die "$1/CMakeLists.txt: no name and version found in project()"
    # shellcheck disable=SC2034 # for the scripts that source this file
    project_name=${BASH_REMATCH[1]} project_version=${BASH_REMATCH[2]}
}

# Prints the changes of NEWS.md's newest entry, which must be the given
# version's, as a Debian changelog lists them, within its 80 columns; a line of
# another form stops it.
news_changes() {
    local version=$1 line newest='' changes=''
    while IFS= read -r line; do
        if [[ $line == "## "* ]]; then
            [[ -z $newest ]] || break
            newest=${line#"## "}
            [[ $newest == "$version" ]] ||
                die "NEWS.md's newest entry is \"## $newest\", and project() in CMakeLists.txt gives version $version: a change users can see is a new version, with its entry, in the same commit"
        elif [[ -n $newest && -n $line ]]; then
            [[ $line =~ ^(-\ |\ \ )[^\ ] && ${#line} -le 78 ]] ||
                die "NEWS.md: the entry \"## $version\" holds a line that the Debian changelog cannot take; write each change as an item, \"- \", its further lines indented by two spaces, within 78 columns:" "$line"
            if [[ $line == "- "* ]]; then changes+="  * ${line#- }"$'\n'; else changes+="    ${line#  }"$'\n'; fi
        fi
    done <"$release_root/NEWS.md"
    [[ -n $changes ]] ||
        die "NEWS.md has no entry \"## $version\" for the version that project() gives, saying what changed: add one, and commit it"
    printf '%s' "$changes"
}

# Stops where packages that the given purposes need are missing; sets advice.
check_needs() {
    local what=$1 needed said
    advice="Install what it needs with: $(install_advice "${@:2}")"
    command -v dpkg-checkbuilddeps >/dev/null || die "$what needs dpkg-checkbuilddeps, which cannot be found." "$advice"
    needed=$(depends_of "${@:2}")
    said=$(dpkg-checkbuilddeps -d "$needed" /dev/null 2>&1) ||
        die "$what needs Debian packages that are not installed; dpkg-checkbuilddeps says:" "$said" "$advice"
}

depends_of() {
    local purpose fields=()
    local -A field_of=([build]=Build-Depends [test]=X-Test-Depends [release]=Build-Depends-Arch
        [sign]=X-Sign-Depends [develop]=X-Develop-Depends)
    for purpose; do
        [[ -n ${field_of[$purpose]:-} ]] || die "No purpose $purpose in $depends_list: build, test, release, sign or develop"
        fields+=("${field_of[$purpose]}")
    done
    awk -v wanted=" ${fields[*]} " '
        /^#/ { next }
        /^[^ \t]/ { field = $0; sub(/:.*/, "", field); taking = index(wanted, " " field " ") > 0
                    if (taking) { found[field] = 1; sub(/^[^:]*:/, "") } }
        taking { gsub(/[ \t]+/, " "); sub(/^ /, ""); sub(/,? ?$/, ""); if ($0 != "") list = list (list == "" ? "" : ", ") $0 }
        END { n = split(wanted, names, " "); for (i = 1; i <= n; i++) if (!(names[i] in found)) exit 1; print list }' \
        "$depends_list" || die "$depends_list lacks a field of: ${fields[*]}"
}

# Prints the commands that install what the given purposes need, as root on a
# fresh Debian, the architectures of any name:architecture added first.
install_advice() {
    local needed architectures architecture advice=
    needed=$(depends_of "$@")
    architectures=$(grep -oE ':[a-z0-9]+' <<<"$needed" | sort -u) || true # none is no error
    for architecture in $architectures; do
        advice+="dpkg --add-architecture ${architecture#:} && "
    done
    # shellcheck disable=SC2016 # the command substitution is the advice's own
    printf '%sapt-get update && apt-get satisfy "$(release/depends.sh %s)"\n' "$advice" "$*"
}

# Stops where a maintainer is named with no address, which Debian's policy asks for.
check_maintainer() {
    [[ -z $1 || $1 == "$unnamed_maintainer" || $1 =~ ^[^\<\>]*[^\ \<\>]\ \<[^\ \<\>@]+@[^\ \<\>]+\>$ ]] ||
        die "The maintainer \"$1\" has no address: name them as 'Name <address>'"
}

# Prints the lines of the first text that the second lacks, each indented.
lines_not_in() {
    local line
    local -A in_second=()
    while IFS= read -r line; do in_second[$line]=1; done <<<"$2"
    while IFS= read -r line; do [[ -z $line || -n ${in_second[$line]:-} ]] || echo "  $line"; done <<<"$1"
}

# Readies a folder where a script makes only the given entries: those go, and
# anything else stops it, named.
clear_work_folder() {
    local folder=$1 others
    [[ ! -e $folder || -d $folder ]] || die "The work folder $folder is a file, not a folder"
    mkdir -p "$folder"
    others=$(find "$folder" -mindepth 1 -maxdepth 1 -printf '%P\n')
    others=$(lines_not_in "$others" "$(printf '%s\n' "${@:2}")")
    [[ -z $others ]] || die "$folder holds what this script did not make, which it keeps: move it out, or name another folder:" \
        "$others"
    (cd "$folder" && rm -rf -- "${@:2}")
}

refuse_usr_local() {
    local folder searched=() shadowing # what a compiler or linker takes first
    for folder in include lib lib64; do [[ ! -d $local_root/$folder ]] || searched+=("$folder"); done
    ((${#searched[@]} == 0)) || shadowing=$(cd "$local_root" && find "${searched[@]}" ! -type d \( -path 'include/*' -o \
        -regex 'lib[^/]*/\([^/]*-linux-gnu/\)?[^/]*' \) -printf "  $local_root/%p\n")
    [[ -z ${shadowing:-} ]] || die "A compiler or linker would take these files before the system's own, so the release would depend on them: move them out of $local_root:" "$shadowing"
}

# Prints the Debian changelog of the project's version, signed at
# SOURCE_DATE_EPOCH by the given maintainer, or the developers; a name with no
# address gets an empty one, as the changelog's form asks.
write_changelog() {
    local maintainer=${1:-$unnamed_maintainer} changes date
    [[ $maintainer == *"<"*">" ]] || maintainer+=" <>"
    changes=$(news_changes "$project_version")
    date=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%a, %d %b %Y %H:%M:%S +0000')
    printf '%s (%s) unstable; urgency=medium\n\n%s\n\n -- %s  %s\n' "$project_name" "$project_version" "$changes" \
        "$maintainer" "$date"
}

# Writes the source archive of a checkout's commit, with the given top folder,
# as git archive makes it, from the commit alone: git works in a repository of
# its own that borrows the checkout's objects, so no configuration, attribute,
# replacement or variable of the checkout's or the builder's applies. A failure
# leaves no archive.
write_source_archive() {
    local checkout=$1 commit=$2 prefix=$3 archive=$4 objects scratch status=0
    objects=$(git -C "$checkout" rev-parse --path-format=absolute --git-path objects)
    scratch=$(mktemp -d)
    # shellcheck disable=SC2016 # the positional parameters are bash -c's own
    env -i PATH="$system_path" GIT_CONFIG_NOSYSTEM=1 GIT_ATTR_NOSYSTEM=1 GIT_ALTERNATE_OBJECT_DIRECTORIES="$objects" \
        bash -c 'set -euo pipefail && git init -q --bare "$1" &&
            git --git-dir="$1" -c tar.umask=0022 archive --format=tar --prefix="$2" "$3" | gzip -9n' \
        - "$scratch" "$prefix" "$commit" >"$archive.part" || status=$?
    rm -rf "$scratch"
    ((status == 0)) || { rm -f "$archive.part" && die "git archive and gzip cannot make $archive of $commit"; }
    mv "$archive.part" "$archive"
}

set_release_environment() {
    [[ -n ${SOURCE_DATE_EPOCH:-} ]] || SOURCE_DATE_EPOCH=$(git -C "$release_root" log -1 --format=%ct 2>&1) ||
        die "git cannot tell the time of the last commit of $release_root: set SOURCE_DATE_EPOCH to the release's time, in seconds since 1970; git says:" "$SOURCE_DATE_EPOCH"
    [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH is $SOURCE_DATE_EPOCH, not a count of seconds"
}

# Runs the calling script again, given its arguments, with only what a build
# may see, as in a clean build root: the system's PATH, SOURCE_DATE_EPOCH, the
# time zone UTC, since a zip stores local times, and the settings above.
seal_environment() {
    local exported name seen=() sealed=(GIT_NO_REPLACE_OBJECTS=1 LC_ALL=C "PATH=$system_path"
        "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH" TZ=UTC)
    exported=$(compgen -e)
    for name in $exported; do
        [[ $name =~ ^(PWD|OLDPWD|SHLVL|_)$ ]] || seen+=("$name=${!name}")
    done
    [[ ${seen[*]} == "${sealed[*]}" ]] || exec env -i "${sealed[@]}" "$0" "$@"
}
