# What seals a build against the builder's machine: the system's programs
# alone, no /usr/local, one time, a bare environment, and a source archive that
# only the commit decides.
source "${BASH_SOURCE[0]%/*}/common.bash"

# What a compiler or linker would take before the system's own files.
local_root=/usr/local

refuse_usr_local() {
    local folder searched=() shadowing # what a compiler or linker takes first
    for folder in include lib lib64; do [[ ! -d $local_root/$folder ]] || searched+=("$folder"); done
    ((${#searched[@]} == 0)) || shadowing=$(cd "$local_root" && find "${searched[@]}" ! -type d \( -path 'include/*' -o \
        -regex 'lib[^/]*/\([^/]*-linux-gnu/\)?[^/]*' \) -printf "  $local_root/%p\n")
    [[ -z ${shadowing:-} ]] || die "A compiler or linker would take these files before the system's own, so the release would depend on them: move them out of $local_root:" "$shadowing"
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
        bash -c 'set -euo pipefail && shopt -s inherit_errexit && git init -q --bare "$1" &&
            git --git-dir="$1" -c tar.umask=0022 archive --format=tar --prefix="$2" "$3" | gzip -9n' \
        - "$scratch" "$prefix" "$commit" >"$archive.part" || status=$?
    rm -rf "$scratch"
    ((status == 0)) || { rm -f "$archive.part" && die "git archive and gzip cannot make $archive of $commit"; }
    mv "$archive.part" "$archive"
}

# Decides the release's time, where SOURCE_DATE_EPOCH does not: the last commit's.
set_release_environment() {
    [[ -n ${SOURCE_DATE_EPOCH:-} ]] || SOURCE_DATE_EPOCH=$(git -C "$release_root" log -1 --format=%ct 2>&1) ||
        die "git cannot tell the time of the last commit of $release_root: set SOURCE_DATE_EPOCH to the release's time, in seconds since 1970; git says:" "$SOURCE_DATE_EPOCH"
    [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH is $SOURCE_DATE_EPOCH, not a count of seconds"
}

# Runs the calling script again, given its arguments, with only what a build
# may see, as in a clean build root: the system's PATH, SOURCE_DATE_EPOCH, the
# time zone UTC, since a zip stores local times, and common.bash's settings.
seal_environment() {
    local exported name seen=() sealed=(GIT_NO_REPLACE_OBJECTS=1 LC_ALL=C "PATH=$system_path"
        "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH" TZ=UTC)
    exported=$(compgen -e)
    for name in $exported; do
        [[ $name =~ ^(PWD|OLDPWD|SHLVL|_)$ ]] || seen+=("$name=${!name}")
    done
    [[ ${seen[*]} == "${sealed[*]}" ]] || exec env -i "${sealed[@]}" "$0" "$@"
}
