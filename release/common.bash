# What every release script sources first: where the tree is, a shell that
# stops on a failure and says where, and the guard of the folders it works in.

# shellcheck disable=SC2034 # the tree's root, for the files that source this one
release_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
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
