# End-to-end tests of the Linux build: each case runs the built program as a user
# or a script would. CTest passes the program's path in VALUE_REPORT, that of a
# do-nothing program built the same way in VALUE_REPORT_PROBE and, for a build for
# another machine, the emulator that runs them in VALUE_REPORT_EMULATOR.

# shellcheck disable=SC2154 # the variables that the loaded helpers set, which shellcheck does not follow
load helpers

setup() {
    skip_unless_emulator_runs_programs
    setup_report $'\n'
    trace=$BATS_TEST_TMPDIR/trace
    # The command that runs the program, under the emulator if there is one.
    program=(${VALUE_REPORT_EMULATOR:+"$VALUE_REPORT_EMULATOR"} "$VALUE_REPORT")
}

# The time, in seconds, that a run which might wait for input is given to end.
time_limit=5

# Sets $tracer to a strace command line that logs the given system calls, and
# execve, of the command it runs and of every process that starts, to $trace,
# with the file behind each descriptor and strings whole, and with any further
# strace options given. A sanitized build's
# LeakSanitizer cannot work in a traced program, so it is off there.
use_tracer() {
    tracer=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
        strace -f -q -y -s 4096 "${@:2}" -o "$trace" -e "trace=execve,$1")
}

# Fails the case, saying why, when strace did not trace the given program (the
# built one by default), run directly or by the emulator: a host may forbid
# tracing, and an empty trace proves nothing.
check_traced() {
    [[ $(grep -F 'execve(' "$trace" 2>/dev/null) != *"\"${1:-$VALUE_REPORT}\""* ]] || return 0
    echo "strace could not trace ${1:-$VALUE_REPORT}, so the case cannot check it: $(cat "$err" 2>/dev/null)"
    return 1
}

# Runs the program with standard input of the given kind, with strace logging its
# reads to $trace. A read of a terminal or an idle pipe would never end, so the
# program runs under a time limit, which strace follows into it.
report_with_stdin() {
    local fifo=$BATS_TEST_TMPDIR/fifo
    use_tracer read,readv,pread64,preadv,preadv2
    local -a traced=("${tracer[@]}" timeout --foreground "$time_limit" "${program[@]}")
    [[ -p $fifo ]] || mkfifo "$fifo"
    status=0
    case $1 in
    terminal)
        needs_terminal
        # script's own input is an idle pipe too, so the terminal never ends either.
        script -qec "${traced[*]@Q} >${out@Q} 2>${err@Q}" /dev/null <>"$fifo" >/dev/null
        ;;
    "empty file")
        : >"$BATS_TEST_TMPDIR/empty"
        "${traced[@]}" <"$BATS_TEST_TMPDIR/empty" >"$out" 2>"$err"
        ;;
    "file holding data")
        echo "a line that a loop reading this file means to read itself" >"$BATS_TEST_TMPDIR/data"
        "${traced[@]}" <"$BATS_TEST_TMPDIR/data" >"$out" 2>"$err"
        ;;
    # The bytes wait in the pipe, which, open for writing too, never reaches end of file.
    "pipe holding data") { echo "a waiting line" >&0 && "${traced[@]}" >"$out" 2>"$err"; } <>"$fifo" ;;
    closed) "${traced[@]}" <&- >"$out" 2>"$err" ;;
    # Opened for reading and writing, the pipe never reaches end of file.
    "idle pipe") "${traced[@]}" <>"$fifo" >"$out" 2>"$err" ;;
    *) echo "the test asks for a kind of standard input it does not know: $1"; return 1 ;;
    esac || status=$?
    check_traced || return 1
    # timeout's own status 124 is the program's too, should it exit so; only the
    # trace tells that the time limit stopped it.
    if [[ $status -eq 124 ]] && grep -q '+++ killed by SIGTERM +++' "$trace"; then
        echo "with standard input $1, the program did not end within $time_limit seconds: it may be waiting for input"
        return 1
    fi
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
    status=0
    case $1 in
    "terminal failing the write")
        # The program writes nothing before the report, so its first write fails,
        # whichever call its C library writes with.
        use_tracer write,writev
        needs_terminal
        script -qec "${tracer[*]@Q} -e inject=write,writev:error=EIO:when=1 ${program[*]@Q} 2>${err@Q}" \
            /dev/null </dev/null >/dev/null || status=$?
        ;;
    "file failing the close")
        # Find which close() call closes standard output, then make that call fail.
        use_tracer close
        "${tracer[@]}" "${program[@]}" >"$out" 2>"$err" || true
        check_traced || return 1
        nth=$(grep -E '^[0-9]+ +close\(' "$trace" | grep -nE '^[0-9]+ +close\(1<' | cut -d: -f1)
        if [[ -z $nth ]]; then
            echo "the program never closed standard output itself, so an error that shows only"
            echo "when a file is closed (a delayed write to a network file system, say) would go"
            echo "unreported and the lost report would pass as written"
            return 1
        fi
        "${tracer[@]}" -e inject=close:error=EIO:when="$nth" "${program[@]}" >"$out" 2>"$err" || status=$?
        ;;
    *)
        report_to_lost_output "$1"
        return
        ;;
    esac
    check_traced
}

# Sets $touched to the calls and paths, one per line, of every system call that
# takes a path (opening, checking, listing, running) that the given program makes
# in a run, under the emulator if there is one, leaving out the program's own path,
# which only its start and an emulator's loading of it touch.
list_touched_paths() {
    use_tracer %file
    "${tracer[@]}" ${VALUE_REPORT_EMULATOR:+"$VALUE_REPORT_EMULATOR"} "$1" >"$out" 2>"$err" || true
    check_traced "$1" || return 1
    # The folders above the program, which an emulator reads as links to find the
    # program's real path (QEMU 10 does), are no choice of the program's.
    local resolved=(-e "readlink \"/\"") path=${1%/*}
    while [[ $path == /?* ]]; do
        resolved+=(-e "readlink \"$path\"" -e "readlinkat \"$path\"")
        path=${path%/*}
    done
    touched=$(sed -nE 's/^[0-9]+ +([a-z0-9_]+)\([^"]*("([^"\\]|\\.)*").*/\1 \2/p' "$trace" |
        grep -vF "\"$1\"" | grep -vxF ${resolved[@]+"${resolved[@]}"} | sort -u) ||
        true # grep finds no line where nothing else is touched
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
        -{a..z} -{A..Z}
    )
    local argument
    for argument in "${cases[@]}"; do
        report "$argument"
        assert_report_written || { echo "with argument: ${argument:0:40}"; return 1; }
    done
    report -v --verbose x y z 1 2 3
    assert_report_written || { echo "with several arguments"; return 1; }
}

@test "standard input is never read, be it a terminal, a file or a pipe holding data or not, or closed" {
    local kind
    for kind in terminal "empty file" "file holding data" "pipe holding data" "idle pipe" closed; do
        report_with_stdin "$kind"
        { assert_report_written && assert_stdin_unread "$kind"; } || { echo "with standard input: $kind"; return 1; }
    done
}

@test "a report that cannot be written whole fails the run with status 1 and says why" {
    # kind of standard output | the reason, as glibc words it | as musl does, where it differs
    local -a cases=(
        "full device|No space left on device"
        "closed|Bad file descriptor"
        "pipe with no reader|Broken pipe"
        "terminal failing the write|Input/output error|I/O error"
        "file failing the close|Input/output error|I/O error"
    )
    local entry
    local -a fields
    for entry in "${cases[@]}"; do
        IFS='|' read -ra fields <<<"$entry"
        report_with_stdout "${fields[0]}"
        assert_write_error "${fields[@]:1}" || { echo "with standard output: ${fields[0]}"; return 1; }
    done
}

@test "repeated runs, and runs in an empty environment, write the same bytes" {
    local run
    for run in 1 2 3; do
        report
        assert_report_written || { echo "on run $run"; return 1; }
    done
    status=0
    env -i "${program[@]}" >"$out" 2>"$err" || status=$?
    assert_report_written || { echo "in an empty environment"; return 1; }
}

@test "a locale whose decimal separator is a comma leaves the report unchanged" {
    use_decimal_comma_locale
    report
    assert_report_written
}

@test "it touches no path but those that any program built the same way touches as it starts" {
    local expected_paths extra
    [[ -x ${VALUE_REPORT_PROBE:-} ]] || { echo "VALUE_REPORT_PROBE must name the do-nothing program"; return 1; }
    list_touched_paths "$VALUE_REPORT_PROBE"
    expected_paths=$touched
    list_touched_paths "$VALUE_REPORT"
    extra=$(comm -13 <(echo "$expected_paths") <(echo "$touched"))
    [[ -z $extra ]] || { echo "touched paths that a do-nothing program does not:"; echo "$extra"; return 1; }
}

# Prints the functions and data that reach the environment among those that a
# dynamic program takes from its libraries, one a line, sorted.
environment_imports() {
    readelf --dyn-syms -W "$1" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' |
        grep -xE '(__|__libc_)?(secure_)?getenv|_?_?environ' | sort -u || true # none is the usual answer
}

@test "it takes from its libraries no way of reading the environment that a do-nothing program lacks" {
    local dynamic probe_imports extra
    dynamic=$(readelf -d "$VALUE_REPORT")
    [[ $dynamic == *NEEDED* ]] || skip "a static program takes nothing from libraries that could be inspected"
    probe_imports=$(environment_imports "$VALUE_REPORT_PROBE")
    extra=$(comm -13 <(echo "$probe_imports") <(environment_imports "$VALUE_REPORT"))
    [[ -z $extra ]] || { echo "it imports, unlike a do-nothing program: $extra"; return 1; }
}

@test "the report leaves in one write of all its bytes, into a pipe, a file on disk, /dev/null or a terminal" {
    local kind writes
    # Every byte written shows in the trace, as a C string with escapes.
    use_tracer write,writev,pwrite64,pwritev,pwritev2 -x
    for kind in pipe "file on disk" /dev/null terminal; do
        status=0
        case $kind in
        pipe)
            "${tracer[@]}" "${program[@]}" 2>"$err" | cat >/dev/null
            status=${PIPESTATUS[0]}
            ;;
        "file on disk") "${tracer[@]}" "${program[@]}" >"$BATS_TEST_TMPDIR/report" 2>"$err" || status=$? ;;
        /dev/null) "${tracer[@]}" "${program[@]}" >/dev/null 2>"$err" || status=$? ;;
        terminal)
            needs_terminal
            script -qec "${tracer[*]@Q} ${program[*]@Q} 2>${err@Q}" /dev/null </dev/null >/dev/null || status=$?
            ;;
        *) echo "the case names a kind of output it does not know: $kind"; return 1 ;;
        esac
        check_traced
        writes=$(grep -E '^[0-9]+ +[a-z0-9]+\(1<' "$trace") || true
        # What the calls wrote to standard output, for the usual comparison.
        printf '%b' "$(grep -oE '"([^"\\]|\\.)*"' <<<"$writes" | sed 's/^"//; s/"$//' | tr -d '\n')" >"$out"
        assert_report_written || { echo "into a $kind"; return 1; }
        [[ $(wc -l <<<"$writes") -eq 1 && $writes == *") = $(wc -c <"$expected")" ]] || {
            echo "into a $kind, the report left in these writes, not in one of its $(wc -c <"$expected") bytes:"
            echo "${writes:-(none)}"
            return 1
        }
    done
}

@test "with SIGPIPE at its default, as shells leave it, a reader that is gone ends the program by that signal, silently" {
    local ends
    status=0
    # strace, which passes the signal on as its own end, tells a death by the
    # signal from an exit with the status that a shell shows for it.
    run_into_readerless_pipe --default-signal=PIPE strace -f -q -e trace=none -o "$trace" 2>"$err" || status=$?
    [[ $status -eq $((128 + 13)) ]] || { echo "exit status $status, expected $((128 + 13)): ended by SIGPIPE"; return 1; }
    ends=$(grep -E '^[0-9]+ +\+\+\+ ' "$trace") || true
    [[ $ends == *"+++ killed by SIGPIPE +++"* && $ends != *"exited with"* ]] ||
        { echo "not ended by SIGPIPE itself: ${ends:-(no end traced)}"; return 1; }
    [[ ! -s $err ]] || { echo "unexpected diagnostic: $(<"$err")"; return 1; }
}

@test "on a terminal, standard error stays empty when the report is written and holds the one diagnostic when it is lost" {
    needs_terminal
    # What the terminal shows goes to $err, line breaks as a terminal writes them.
    status=0
    script -qec "${program[*]@Q} >${out@Q}" /dev/null </dev/null >"$err" || status=$?
    assert_report_written || { echo "with standard error a terminal"; return 1; }
    status=0
    script -qec "${program[*]@Q} >/dev/full" /dev/null </dev/null >"$err" || status=$?
    assert_write_error "No space left on device" || { echo "with standard error a terminal"; return 1; }
}

@test "a signal that a user or the system sends ends it by that signal, with nothing on standard error" {
    # what sends it | the signal | its number
    local -a cases=(
        "an interrupt from the terminal|INT|2"
        "a request to terminate|TERM|15"
        "a hang-up of the terminal|HUP|1"
        "a file-size limit too small for the report|XFSZ|25"
    )
    local entry sender name number ends
    for entry in "${cases[@]}"; do
        IFS='|' read -r sender name number <<<"$entry"
        # strace, which passes the signal on as its own end, tells a death by the
        # signal from an exit with the status that a shell shows for it. The
        # signal comes as the program writes its report, which a handler of it
        # could then turn into a diagnostic or a write error.
        use_tracer write,writev
        status=0
        case $name in
        INT | TERM | HUP)
            "${tracer[@]}" -e inject=write,writev:signal="$name":when=1 "${program[@]}" >"$out" 2>"$err" || status=$?
            ;;
        XFSZ) "${tracer[@]}" prlimit --fsize=0 -- "${program[@]}" >"$out" 2>"$err" || status=$? ;;
        *) echo "the table names a signal it does not know: $name"; return 1 ;;
        esac
        check_traced || return 1
        ends=$(grep -E '^[0-9]+ +\+\+\+ ' "$trace" | tail -1) || true
        if [[ $status -ne $((128 + number)) || $ends != *"+++ killed by SIG$name"* || -s $err ]]; then
            echo "with $sender: exit status $status, expected $((128 + number)), ended: ${ends:-(no end traced)}"
            echo "standard error: $(<"$err")"
            echo "expected an end by SIG$name itself and nothing on standard error"
            return 1
        fi
    done
}

@test "its diagnostic names it value-report however it is started: by a link, another name or none" {
    local link=$BATS_TEST_TMPDIR/bin/report-tool
    mkdir -p "${link%/*}" && ln -s "$(realpath "$VALUE_REPORT")" "$link"
    local how
    for how in "a symbolic link" "another name" "an empty name"; do
        status=0
        case $how in
        "a symbolic link") ${VALUE_REPORT_EMULATOR:+"$VALUE_REPORT_EMULATOR"} "$link" >/dev/full 2>"$err" || status=$? ;;
        # QEMU gives the program the name it is told with -0.
        "another name" | "an empty name")
            local name=report-tool
            [[ $how == "another name" ]] || name=
            if [[ -n ${VALUE_REPORT_EMULATOR:-} ]]; then
                "$VALUE_REPORT_EMULATOR" -0 "$name" "$VALUE_REPORT" >/dev/full 2>"$err" || status=$?
            else
                (exec -a "$name" "$VALUE_REPORT" >/dev/full 2>"$err") || status=$?
            fi
            ;;
        *) echo "the case names a way of starting it that it does not know: $how"; return 1 ;;
        esac
        assert_write_error "No space left on device" || { echo "started by $how"; return 1; }
    done
}

@test "a write that takes only part of the report is followed by writes of the rest" {
    local taken
    for taken in 1 10 $(($(wc -c <"$expected") - 1)); do
        # The first write is made to take the given bytes and write none, so what
        # reaches the file is what the program wrote after it.
        use_tracer write,writev
        status=0
        "${tracer[@]}" -e inject=write,writev:retval="$taken":when=1 "${program[@]}" >"$out" 2>"$err" || status=$?
        check_traced || return 1
        tail -c +$((taken + 1)) "$expected" >"$BATS_TEST_TMPDIR/rest"
        cmp -s "$BATS_TEST_TMPDIR/rest" "$out" && [[ $status -eq 0 && ! -s $err ]] || {
            echo "with the first write taking $taken of $(wc -c <"$expected") bytes: exit status $status," \
                "standard error: $(<"$err")"
            echo "expected the rest: $(show_bytes "$BATS_TEST_TMPDIR/rest")"
            echo "written after it:  $(show_bytes "$out")"
            return 1
        }
    done
}

@test "with standard output and standard error both closed, it writes the report nowhere and exits 1" {
    local writes
    use_tracer write,writev,pwrite64,pwritev,pwritev2
    status=0
    "${tracer[@]}" "${program[@]}" >&- 2>&- || status=$?
    check_traced || return 1
    writes=$(grep -E '^[0-9]+ +[a-z0-9]+\([0-9]+' "$trace" | grep -vE '= -1 ') || true
    [[ $status -eq 1 && -z $writes ]] || {
        echo "exit status $status, expected 1; writes that succeeded:"
        echo "${writes:-(none)}"
        return 1
    }
}
