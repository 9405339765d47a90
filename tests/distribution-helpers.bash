# What the suites that work in a Debian root share. Their setup sets cache to the
# root's folder and root_name to what the root is, for the reason of a skip, and
# reads what the last commit's cmake/depends.control lists, which the root
# installs.

# shellcheck disable=SC2154 # cache and root_name, which the suites set

# Prints the Debian packages that the last commit's cmake/depends.control lists
# for the given purposes, a name (name:arch for another architecture's) a line,
# without their versions; fails saying why where it cannot.
committed_needs() {
    local list=$BATS_TEST_TMPDIR/depends.control said
    said=$(git -C "$SOURCE_DIR" show HEAD:cmake/depends.control 2>&1) || {
        echo "git cannot read the last commit's cmake/depends.control: $said"
        return 1
    }
    printf '%s\n' "$said" >"$list"
    # shellcheck disable=SC2034 # depends_list is what depends_of reads
    said=$(source "$BATS_TEST_DIRNAME/../release/debian.bash" &&
        depends_list=$list && depends_of "$@")
    tr ',' '\n' <<<"$said" | sed -E 's/\([^)]*\)//; s/^ +//; s/ +$//'
}

# Runs tests/distribution-root.sh on the root; where this host cannot make or use
# one, the case shows as skipped, saying why.
root_helper() {
    local command=$1 said status=0
    shift
    said=$("$BATS_TEST_DIRNAME/distribution-root.sh" "$command" "$cache" "$@" 2>&1) || status=$?
    ((status != 77)) || skip "no $root_name root here: ${said//$'\n'/ }"
    ((status == 0)) || {
        echo "tests/distribution-root.sh $command failed with status $status: $said"
        return 1
    }
}
