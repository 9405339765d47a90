# What the suites that work in a Debian root share. Their setup sets cache to the
# root's folder and root_name to what the root is, for the reason of a skip, and
# reads the last commit's README.md, whose apt-get lines the root installs.

# shellcheck disable=SC2154 # cache and root_name, which the suites set

# Sets readme to the last commit's README.md, or fails saying why.
read_committed_readme() {
    readme=$(git -C "$SOURCE_DIR" show HEAD:README.md 2>&1) || {
        echo "git cannot read the last commit's README.md: $readme"
        return 1
    }
}

# Prints the packages that README.md, in $readme, names in its apt-get line for
# the given purpose.
readme_packages() {
    sed -nE "s/^apt-get install ([^#]*[^ #]) *# $1\$/\1/p" <<<"$readme"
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
