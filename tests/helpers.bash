# What the cases that run the program share: the end-to-end cases, native and
# Windows, and those of the build itself. CTest passes the program's path in
# VALUE_REPORT, a do-nothing program built the same way in VALUE_REPORT_PROBE and,
# for a cross build, the emulator that runs them in VALUE_REPORT_EMULATOR.

# Checks the program is there and writes the expected report, that of
# tests/report.txt with the given line break, to $expected.
setup_report() {
    [[ -f ${VALUE_REPORT:-} ]] || {
        echo "VALUE_REPORT must name the built value-report program" >&2
        return 1
    }
    out=$BATS_TEST_TMPDIR/stdout
    err=$BATS_TEST_TMPDIR/stderr
    expected=$BATS_TEST_TMPDIR/expected
    local report
    report=$(<"$BATS_TEST_DIRNAME/report.txt")
    printf '%s' "${report//$'\n'/$1}" >"$expected"
}

# For a program of another machine, skips the case, saying why, when no emulator
# was found or it cannot run even the do-nothing program: 32-bit Windows programs
# need 32-bit Wine and a kernel that runs 32-bit code, and programs for another
# processor need QEMU's user-mode emulator. The first run also creates Wine's
# prefix, so its talk is kept from the case.
skip_unless_emulator_runs_programs() {
    [[ -v VALUE_REPORT_EMULATOR ]] || return 0 # a program of this machine
    [[ -n $VALUE_REPORT_EMULATOR ]] ||
        skip "the program is for another machine, and no emulator for it was found when the build was configured (packages wine, wine64 and wine32:i386, or qemu-user-static)"
    # Wine 10 looks for a Wayland display, and libwayland complains on standard
    # error where the session has no runtime folder (a root shell in a chroot,
    # say), or where the socket's path in it would be too long for a socket
    # (108 bytes): bats' own folder for the run is private, and short.
    if [[ -n ${WINEPREFIX:-} && -z ${XDG_RUNTIME_DIR:-} ]]; then
        export XDG_RUNTIME_DIR=$BATS_RUN_TMPDIR
    fi
    # Wine's first program starts the server that the later ones share, which
    # stays a few seconds after the last has ended. Started here, it holds none of
    # the case's pipes, nor bats' own descriptor 3, which bats and a $( ) would
    # wait for it to close.
    local said=$BATS_TEST_TMPDIR/emulator-probe
    "$VALUE_REPORT_EMULATOR" "$VALUE_REPORT_PROBE" >"$said" 2>&1 3>&- ||
        skip "the emulator $VALUE_REPORT_EMULATOR cannot run even a do-nothing program on this host: $(tr '\n' ' ' <"$said")"
}

# Runs the program, under the emulator if there is one, with the given arguments.
run_program() {
    ${VALUE_REPORT_EMULATOR:+"$VALUE_REPORT_EMULATOR"} "$VALUE_REPORT" "$@"
}

# Runs the program with the given arguments, its output and diagnostics kept apart
# in files, since bats' own `run` would drop the trailing bytes that matter here.
report() {
    status=0
    run_program "$@" >"$out" 2>"$err" || status=$?
}

# Runs the program, under the emulator if there is one, with standard output a pipe
# whose one reader is gone, and the signal settings that env(1) is given.
run_into_readerless_pipe() {
    local fifo=$BATS_TEST_TMPDIR/fifo
    [[ -p $fifo ]] || mkfifo "$fifo"
    (
        # shellcheck disable=SC2094 # one end opened to read, then closed, leaves the other without a reader
        exec 3<>"$fifo" 4>"$fifo" 3<&- # fd 4 is now a pipe whose one reader is gone
        exec env "$@" ${VALUE_REPORT_EMULATOR:+"$VALUE_REPORT_EMULATOR"} "$VALUE_REPORT" >&4
    )
}

# Runs the program with standard output of a kind that loses the report on every
# platform: a full device, a closed descriptor, or a pipe whose one reader is gone.
report_to_lost_output() {
    status=0
    case $1 in
    "full device") run_program >/dev/full 2>"$err" ;;
    closed) run_program >&- 2>"$err" ;;
    # SIGPIPE ignored, so that the write fails instead of ending the program.
    "pipe with no reader") run_into_readerless_pipe --ignore-signal=PIPE 2>"$err" ;;
    *) echo "the test asks for a kind of standard output it does not know: $1"; return 1 ;;
    esac || status=$?
}

# Prints a file's bytes as one quoted string, with line feeds, carriage returns and
# other control characters spelled out, and its length.
show_bytes() {
    local text
    IFS= read -r -d '' text <"$1" || true # keeps trailing line breaks, unlike $(<file)
    echo "${text@Q} ($(wc -c <"$1") bytes)"
}

# These assertions run as `assert_... || ...`, where bats' errexit does not apply,
# so every check returns on failure itself.
assert_report_written() {
    [[ $status -eq 0 ]] || { echo "exit status $status, expected 0"; return 1; }
    cmp -s "$expected" "$out" || {
        echo "the report differs from the expected one"
        echo "expected: $(show_bytes "$expected")"
        echo "actual:   $(show_bytes "$out")"
        return 1
    }
    [[ ! -s $err ]] || { echo "unexpected diagnostic: $(<"$err")"; return 1; }
}

# Checks for status 1 and a single diagnostic line giving one of the given reasons,
# which are how C libraries word the error. Windows ends the line with CR LF.
assert_write_error() {
    local line reason
    [[ $status -eq 1 ]] || { echo "exit status $status, expected 1"; return 1; }
    IFS= read -r line <"$err"
    if [[ $(wc -l <"$err") -eq 1 ]]; then
        for reason in "$@"; do
            [[ ${line%$'\r'} != "value-report: write error: $reason" ]] || return 0
        done
    fi
    echo "diagnostic: $(<"$err")"
    for reason in "$@"; do
        echo "expected:   value-report: write error: $reason"
    done
    return 1
}

# Makes a German locale, whose decimal separator is a comma, in the case's own
# folder and selects it every way a C runtime may look for one: Wine takes its
# locale from these variables too. Skips the case, saying why, where no such locale
# can be made here; fails it where one is made but does not take effect, since the
# case would then prove nothing.
use_decimal_comma_locale() {
    local locales=$BATS_TEST_TMPDIR/locales said
    command -v localedef >/dev/null || skip "localedef, which makes the German locale, is not installed"
    mkdir -p "$locales"
    # localedef may fail over warnings about a locale it has made all the same.
    said=$(localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" 2>&1) ||
        [[ -f $locales/de_DE.UTF-8/LC_NUMERIC ]] ||
        skip "localedef cannot make a German locale here (package locales): ${said//$'\n'/ }"
    # bash itself cannot load the locale, not seeing LOCPATH as the programs will, and would say so.
    export LOCPATH=$locales LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 LC_NUMERIC=de_DE.UTF-8 2>/dev/null
    said=$(env printf '%.1f' 1.5)
    [[ $said == 1,5 ]] || {
        echo "the German locale made for this case does not take effect: printf wrote $said, not 1,5"
        return 1
    }
}

# Skips the case, saying why, where no pseudo-terminal can be opened, as in a
# chroot without /dev/pts: script, which gives the program its terminal, needs one.
needs_terminal() {
    script -qec true /dev/null </dev/null >/dev/null 2>&1 ||
        skip "no pseudo-terminal can be opened here (is /dev/pts mounted?), and the case runs the program on one"
}
