# End-to-end tests of the Windows build, run under Wine on a cross build or directly
# on Windows. Standard output is a text stream there, so each line break is written
# as CR LF. The cases that need a terminal or system-call injection stay with the
# native tests.

# shellcheck disable=SC2154 # the variables that the loaded helpers set, which shellcheck does not follow
load helpers

setup() {
    skip_unless_emulator_runs_programs
    setup_report $'\r\n'
}

@test "it writes the report with CRLF line breaks into a file or a pipe, and exits 0" {
    local kind
    for kind in file "pipe with a reader"; do
        status=0
        case $kind in
        file) run_program >"$out" 2>"$err" || status=$? ;;
        "pipe with a reader")
            run_program 2>"$err" | cat >"$out"
            status=${PIPESTATUS[0]}
            ;;
        *) echo "the case names a kind of output it does not know: $kind"; return 1 ;;
        esac
        assert_report_written || { echo "into a $kind"; return 1; }
    done
}

@test "arguments of any shape leave the Windows report unchanged" {
    # shellcheck disable=SC1003 # the backslashes are meant: Windows splits arguments by its own rules
    local -a cases=("/?" "--help" "" "two words" 'say "hi"' 'back\slash\' "%PATH% %d %n")
    local argument
    for argument in "${cases[@]}"; do
        report "$argument"
        assert_report_written || { echo "with argument: $argument"; return 1; }
    done
}

@test "a Windows report that cannot be written whole fails the run with status 1 and the C runtime's reason" {
    # The C runtime's own texts for the errors it sets. A pipe that Windows is
    # closing is no error it has a code for, and counts as an invalid argument.
    local -a cases=(
        "full device|No space left on device"
        "closed|Bad file descriptor"
        "pipe with no reader|Invalid argument"
    )
    local entry kind
    for entry in "${cases[@]}"; do
        kind=${entry%%|*}
        report_to_lost_output "$kind"
        assert_write_error "${entry#*|}" || { echo "with standard output: $kind"; return 1; }
    done
}

@test "a locale whose decimal separator is a comma leaves the Windows report unchanged" {
    use_decimal_comma_locale
    report
    assert_report_written
}

@test "on a console of its own, as when started from Explorer, it ends at once with status 0" {
    [[ -n ${VALUE_REPORT_EMULATOR:-} ]] || skip "only Wine is told here to give the program a console of its own"
    command -v xvfb-run >/dev/null || skip "xvfb-run, which gives Wine's console window a display, is not installed (package xvfb)"
    # start /wait gives the program a new console, which Wine shows as a window,
    # and returns its exit status. A program that waited for a key there would
    # never end by itself.
    local limit=60
    # A Wine server that an earlier case left running keeps that case's settings
    # (its locale, say) for the programs it starts next.
    if command -v wineserver >/dev/null; then wineserver -w; fi
    status=0
    xvfb-run -a timeout "$limit" "$VALUE_REPORT_EMULATOR" start /wait /unix "$VALUE_REPORT" >/dev/null 2>"$err" || status=$?
    [[ $status -ne 124 ]] || { echo "on a console of its own, it did not end within $limit seconds"; return 1; }
    [[ $status -eq 0 ]] || { echo "on a console of its own, exit status $status, expected 0: $(<"$err")"; return 1; }
}

@test "settings files planted where a Windows program would look for them change nothing, and none is opened" {
    # The program's folder and the current one, each with files named as a
    # program's settings are, that would change the report were they read.
    local folder=$BATS_TEST_TMPDIR/program current=$BATS_TEST_TMPDIR/current place name
    local -a planted=(value-report.ini value-report.cfg value-report.conf value-report.json value-report.exe.config
        settings.ini config.ini)
    mkdir "$folder" "$current"
    cp "$VALUE_REPORT" "$folder/value-report.exe"
    for place in "$folder" "$current"; do
        for name in "${planted[@]}"; do
            printf '[report]\r\na=2\r\nb=3\r\nk=4.5\r\nm=0\r\nformat=%%s\r\n' >"$place/$name"
        done
    done
    status=0
    (cd "$current" && WINEDEBUG=${VALUE_REPORT_EMULATOR:++file} \
        ${VALUE_REPORT_EMULATOR:+"$VALUE_REPORT_EMULATOR"} "$folder/value-report.exe" >"$out" 2>"$BATS_TEST_TMPDIR/log") ||
        status=$?
    # Wine's trace goes to standard error, which the program leaves empty.
    [[ -n ${VALUE_REPORT_EMULATOR:-} ]] || cp "$BATS_TEST_TMPDIR/log" "$err"
    assert_report_written || { echo "with settings files planted"; return 1; }
    [[ -n ${VALUE_REPORT_EMULATOR:-} ]] || return 0
    local opened
    grep -q 'trace:file:NtCreateFile' "$BATS_TEST_TMPDIR/log" || { echo "Wine's trace shows no file opened at all, so proves nothing"; return 1; }
    opened=$(grep -F 'trace:file:NtCreateFile' "$BATS_TEST_TMPDIR/log" | grep -iF -f <(printf '\\%s"\n' "${planted[@]}")) ||
        true # none is the answer expected
    [[ -z $opened ]] || { echo "opened planted settings files:"; echo "$opened"; return 1; }
}
