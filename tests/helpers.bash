# What the native and the Windows end-to-end tests share. CTest passes the program's
# path in VALUE_REPORT and, for a cross build, the emulator that runs it in
# VALUE_REPORT_EMULATOR.

# Checks the program is there and writes the expected report, with the given line
# break, to $expected.
setup_report() {
    [[ -f ${VALUE_REPORT:-} ]] || {
        echo "VALUE_REPORT must name the built value-report program" >&2
        return 1
    }
    out=$BATS_TEST_TMPDIR/stdout
    err=$BATS_TEST_TMPDIR/stderr
    expected=$BATS_TEST_TMPDIR/expected
    printf ' a=1%s b=1%s k=1.000000%s m=1.500000' "$1" "$1" "$1" >"$expected"
}

# Runs the program with the given arguments, its output and diagnostics kept apart
# in files, since bats' own `run` would drop the trailing bytes that matter here.
report() {
    status=0
    ${VALUE_REPORT_EMULATOR:+"$VALUE_REPORT_EMULATOR"} "$VALUE_REPORT" "$@" >"$out" 2>"$err" || status=$?
}

# These assertions run as `assert_... || ...`, where bats' errexit does not apply,
# so every check returns on failure itself.
assert_report_written() {
    [[ $status -eq 0 ]] || { echo "exit status $status, expected 0"; return 1; }
    cmp "$expected" "$out" || return 1
    [[ ! -s $err ]] || { echo "unexpected diagnostic: $(<"$err")"; return 1; }
}

assert_write_error() {
    local diagnostic="value-report: write error: $1"
    [[ $status -eq 1 ]] || { echo "exit status $status, expected 1"; return 1; }
    [[ $(<"$err") == "$diagnostic" && $(wc -l <"$err") -eq 1 ]] || {
        echo "diagnostic: $(<"$err")"
        echo "expected:   $diagnostic"
        return 1
    }
}
