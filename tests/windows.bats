# End-to-end tests of the Windows build, run under Wine on a cross build or directly
# on Windows. Standard output is a text stream there, so each line break is written
# as CR LF. The cases that need POSIX descriptors and devices stay with the native
# tests.

load helpers

setup() {
    setup_report $'\r\n'
}

@test "it writes the report with CRLF line breaks, 36 bytes in all, and exits 0" {
    report
    assert_report_written
}

@test "arguments of any shape leave the Windows report unchanged" {
    local -a cases=("/?" "--help" "" "two words" 'say "hi"' 'back\slash\' "%PATH% %d %n")
    local argument
    for argument in "${cases[@]}"; do
        report "$argument"
        assert_report_written || { echo "with argument: $argument"; return 1; }
    done
}
