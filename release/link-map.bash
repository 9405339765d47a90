# Reads the map that GNU ld writes of a program's link, for notices.sh and the
# package cases.
source "${BASH_SOURCE[0]%/*}/common.bash"

# Sets linked to the real paths of the files that the link of the given map
# took code from, outside the given build folder, each once in the map's
# order: every object file loaded, and every archive that gave a member; sets
# members to those members' names. The map's words are translated, so its
# lines are told by their form: only the list of archive members starts a line
# with an archive's path, and LOAD is a linker script's word. Any other line at
# the first column that names a member, as newer linkers' notes on merged
# properties do, must name one the list gave, or code would ship unnoticed.
read_link_map() {
    local map=$1 build line path loaded=() unread=() unknown=()
    local member_line='^(/[^( ]+\.a)\(([^)]+)\)' load_line='^LOAD (/[^ ]+\.(o|obj))$' other_line='^[^ ].*\.a\('
    local mention='([^ (]*\.a\([^)]*\))(.*)'
    local -A is_member=() seen=()
    build=$(realpath "$2")
    members=''
    while IFS= read -r line; do
        if [[ $line =~ $member_line ]]; then
            loaded+=("${BASH_REMATCH[1]}") members+=" ${BASH_REMATCH[2]}"
            is_member[${BASH_REMATCH[0]}]=1
        elif [[ $line =~ $load_line ]]; then
            loaded+=("${BASH_REMATCH[1]}")
        elif [[ $line =~ $other_line ]]; then
            unread+=("$line")
        fi
    done <"$map"
    for line in ${unread[@]+"${unread[@]}"}; do
        while [[ $line =~ $mention ]]; do
            [[ -n ${is_member[${BASH_REMATCH[1]}]:-} ]] || { unknown+=("$line") && break; }
            line=${BASH_REMATCH[2]}
        done
    done
    ((${#unknown[@]} == 0)) ||
        die "$map names archive members in a form that this script cannot read, so their notices would be missing:" \
            "${unknown[@]/#/  }"
    linked=()
    for path in ${loaded[@]+"${loaded[@]}"}; do
        path=$(realpath "$path")
        [[ $path != "$build"/* && -z ${seen[$path]:-} ]] || continue
        seen[$path]=1 linked+=("$path")
    done
    ((${#linked[@]})) || die "$map shows nothing linked in: is it a GNU ld map of the program?"
}
