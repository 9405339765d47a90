# Tests of this build itself, where the end-to-end tests may run on a program
# taken out of a package instead. CTest passes the built program in VALUE_REPORT,
# the manual page the build made in MANUAL_PAGE, and VALUE_REPORT_SANITIZED=ON
# when the build has sanitizers.

# shellcheck disable=SC2154 # the variables that the loaded helpers set, which shellcheck does not follow
load helpers

setup() {
    setup_report $'\n'
}

@test "the manual page lints clean and renders without warnings" {
    command -v mandoc >/dev/null || skip "mandoc, which lints manual pages, is not installed"
    command -v man >/dev/null || skip "man is not installed"
    local said
    said=$(mandoc -T lint -W warning "$MANUAL_PAGE" 2>&1) || { echo "mandoc: $said"; return 1; }
    said=$(man --warnings -l "$MANUAL_PAGE" 2>&1 >/dev/null)
    [[ -z $said ]] || { echo "man warns: $said"; return 1; }
}

@test "built with the toolchain's defaults, the program is a PIE linked dynamically against the C library" {
    local kind
    kind=$(file -b "$VALUE_REPORT")
    [[ $kind == *"pie executable"*"dynamically linked"* ]] || { echo "the program is: $kind"; return 1; }
}

@test "valgrind's memcheck finds no error or leak, whether the report is written or lost" {
    [[ $VALUE_REPORT_SANITIZED != ON ]] || skip "valgrind cannot run a program built with sanitizers"
    command -v valgrind >/dev/null || skip "valgrind is not installed"
    local -a memcheck=(valgrind -q --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=all "$VALUE_REPORT")
    status=0
    "${memcheck[@]}" >"$out" 2>"$err" || status=$?
    assert_report_written || { echo "under memcheck, with the report written"; return 1; }
    status=0
    "${memcheck[@]}" >/dev/full 2>"$err" || status=$?
    assert_write_error "No space left on device" || { echo "under memcheck, with the report lost"; return 1; }
}
