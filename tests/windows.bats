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

@test "it writes the report with CRLF line breaks, 36 bytes in all, into a file or a pipe, and exits 0" {
    local kind
    for kind in file "pipe with a reader"; do
        status=0
        case $kind in
        file) run_program >"$out" 2>"$err" || status=$? ;;
        "pipe with a reader")
            run_program 2>"$err" | cat >"$out"
            status=${PIPESTATUS[0]}
            ;;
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
