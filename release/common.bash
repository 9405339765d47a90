# What every release script sources first: where the tree is, a shell that
# stops on a failure and says where, and the guard of the folders it works in.
# The scripts are run by a path holding a slash, as the documents give them.

# The system's programs alone, from the first line, whatever the caller's PATH or
# /usr/local hold; no git variable of the caller's (GIT_DIR, say) reaches git;
# translated words and replace refs reach no script; a failure in $( ) stops it.
system_path=/usr/sbin:/usr/bin:/sbin:/bin
unset "${!GIT_@}" LANGUAGE
export PATH=$system_path LC_ALL=C GIT_NO_REPLACE_OBJECTS=1
shopt -s inherit_errexit
# shellcheck disable=SC2034 # the tree's root, for the files that source this one
release_root=$(cd "${BASH_SOURCE[0]%/*}/.." && pwd)

# Makes a failed command, which may say nothing, say where it stopped the script.
name_failures() {
    set -E
    trap 'tell_failure $? $LINENO "$BASH_COMMAND"' ERR
}
tell_failure() {
    ((BASH_SUBSHELL)) || printf '%s: stopped at line %s of %s, where this failed with status %s: %s\n' \
        "${0##*/}" "$2" "${BASH_SOURCE[1]##*/}" "$1" "$3" | escaped >&2
}

# Shows text with its control characters escaped, as \x1b for ESC, C1's as
# UTF-8 encodes them among them, so that no text a release brings drives the
# terminal; tabs and line ends stay.
escaped() {
    perl -pe 's/([\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f])/join "", map { sprintf "\\x%02x", ord } split m{}, $1/ge'
}

die() {
    { printf '%s: %s\n' "${0##*/}" "$1" && (($# == 1)) || printf '%s\n' "${@:2}"; } | escaped >&2
    exit 1
}

# Prints the lines of the first text that the second lacks, each indented.
lines_not_in() {
    local line
    local -A in_second=()
    while IFS= read -r line; do [[ -z $line ]] || in_second[$line]=1; done <<<"$2"
    while IFS= read -r line; do [[ -z $line || -n ${in_second[$line]:-} ]] || echo "  $line"; done <<<"$1"
}

# Sets work_folder to the real path of the given folder, readied for this
# script, which deletes only what it made there: the folder must be new, empty
# or carry this script's mark, written before anything else; what it holds
# then goes. A link is followed, and where it leads guarded the same way.
take_work_folder() {
    local mark=.made-by-${0##*/} held
    work_folder=$(realpath -m -- "$1")
    [[ ! -e $work_folder || -d $work_folder ]] || die "The work folder $1 is a file, not a folder"
    mkdir -p -- "$work_folder"
    if [[ ! -f $work_folder/$mark ]]; then
        held=$(find "$work_folder" -mindepth 1 -maxdepth 1 -printf '  %P\n' | sort)
        [[ -z $held ]] || die "The work folder $1 holds what ${0##*/} did not make, which it keeps: move it out, or name another folder:" \
            "$held"
        : >"$work_folder/$mark"
    fi
    find "$work_folder" -mindepth 1 -maxdepth 1 ! -name "$mark" -exec rm -rf -- {} +
}
