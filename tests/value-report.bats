# End-to-end tests of the native build: each case runs the built program as a user
# or a script would. CTest passes the program's path in VALUE_REPORT.

load helpers

setup() {
    setup_report $'\n'
    trace=$BATS_TEST_TMPDIR/trace
}

# Runs the program with standard input of the given kind, with strace logging its
# reads to $trace. A read of a terminal or an idle pipe would never end, so the
# program runs under a time limit, which strace follows into it.
report_with_stdin() {
    local fifo=$BATS_TEST_TMPDIR/fifo
    local -a traced=(strace -f -qq -y -o "$trace" -e trace=read,readv,pread64,preadv,preadv2 timeout --foreground 5)
    # A sanitized build's LeakSanitizer cannot work in a traced program.
    local -x ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
    [[ -p $fifo ]] || mkfifo "$fifo"
    status=0
    case $1 in
    terminal)
        # script's own input is an idle pipe too, so the terminal never ends either.
        local -a command=("${traced[@]}" "$VALUE_REPORT")
        script -qec "${command[*]@Q} >${out@Q} 2>${err@Q}" /dev/null <>"$fifo" >/dev/null
        ;;
    "empty file")
        : >"$BATS_TEST_TMPDIR/empty"
        "${traced[@]}" "$VALUE_REPORT" <"$BATS_TEST_TMPDIR/empty" >"$out" 2>"$err"
        ;;
    closed) "${traced[@]}" "$VALUE_REPORT" <&- >"$out" 2>"$err" ;;
    # Opened for reading and writing, the pipe never reaches end of file.
    "idle pipe") "${traced[@]}" "$VALUE_REPORT" <>"$fifo" >"$out" 2>"$err" ;;
    esac || status=$?
}

# Checks the trace for a read of standard input. While standard input is open, any
# read of descriptor 0 is one; once it is closed, a process may open files as 0,
# so only reads that find it closed, shown with no file beside the 0, count.
assert_stdin_unread() {
    local reads
    reads=$(grep -E '^[0-9]+ +[a-z0-9]+\(0[,<]' "$trace") || return 0
    [[ $1 != closed ]] || reads=$(grep -E '^[0-9]+ +[a-z0-9]+\(0,' <<<"$reads") || return 0
    echo "read standard input: $reads"
    return 1
}

# Runs the program with standard output of the given kind, each of which loses
# the report: besides the kinds shared with Windows, a terminal or file whose
# system calls fail.
report_with_stdout() {
    local nth
    local -x ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 # as for standard input
    status=0
    case $1 in
    "terminal failing the write")
        # A terminal is line-buffered, so the first line goes out, and fails, within
        # the formatted write itself; the program writes nothing before it.
        err=$err script -qec 'strace -o /dev/null -e trace=write -e inject=write:error=EIO:when=1 \
            "$VALUE_REPORT" 2>"$err"' /dev/null </dev/null >/dev/null
        ;;
    "file failing the close")
        # Find which close() call closes standard output, then make that call fail.
        strace -o "$trace" -e trace=close "$VALUE_REPORT" >"$out"
        nth=$(grep '^close(' "$trace" | grep -n '^close(1)' | cut -d: -f1)
        [[ -n $nth ]] || { echo "the program never closed standard output"; status=2; return; }
        strace -o /dev/null -e trace=close -e inject=close:error=EIO:when="$nth" \
            "$VALUE_REPORT" >"$out" 2>"$err"
        ;;
    *) report_to_lost_output "$1" ;;
    esac || status=$?
}

@test "it writes the four-line report, with no line break after the last value, and exits 0" {
    report
    assert_report_written
}

@test "arguments of any shape leave the report unchanged" {
    local long_argument
    long_argument=$(head -c 100000 /dev/zero | tr '\0' x)
    local -a cases=(
        "--help"
        "--version"
        "-h"
        "-"
        "--"
        ""
        "two words"
        "a=2"
        "%d %s %n"
        $'line\nbreak'
        "$long_argument"
    )
    local argument
    for argument in "${cases[@]}"; do
        report "$argument"
        assert_report_written || { echo "with argument: ${argument:0:40}"; return 1; }
    done
    report -v --verbose x y z 1 2 3
    assert_report_written || { echo "with several arguments"; return 1; }
}

@test "standard input is never read, be it a terminal, an empty file, closed or an idle pipe" {
    local kind
    for kind in terminal "empty file" closed "idle pipe"; do
        report_with_stdin "$kind"
        { assert_report_written && assert_stdin_unread "$kind"; } || { echo "with standard input: $kind"; return 1; }
    done
}

@test "a report that cannot be written whole fails the run with status 1 and says why" {
    local -a cases=(
        "full device|No space left on device"
        "closed|Bad file descriptor"
        "pipe with no reader|Broken pipe"
        "terminal failing the write|Input/output error"
        "file failing the close|Input/output error"
    )
    local entry kind
    for entry in "${cases[@]}"; do
        kind=${entry%%|*}
        report_with_stdout "$kind"
        assert_write_error "${entry#*|}" || { echo "with standard output: $kind"; return 1; }
    done
}

@test "repeated runs, and runs in an empty environment, write the same bytes" {
    local run
    for run in 1 2 3; do
        report
        assert_report_written || { echo "on run $run"; return 1; }
    done
    status=0
    env -i "$VALUE_REPORT" >"$out" 2>"$err" || status=$?
    assert_report_written || { echo "in an empty environment"; return 1; }
}
