# Tests of this build itself, where the end-to-end tests may run on a program
# taken out of a package instead. CTest passes the built program in VALUE_REPORT,
# the manual page the build made in MANUAL_PAGE, VALUE_REPORT_SANITIZED=ON when
# the build has sanitizers, the source folder, C++ compiler and toolchain file, if
# any, in SOURCE_DIR, CXX and TOOLCHAIN_FILE, and, for a build for another
# machine, the emulator that runs its programs in VALUE_REPORT_EMULATOR.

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
    [[ ! -v VALUE_REPORT_EMULATOR ]] || skip "valgrind runs only programs of the machine it runs on"
    command -v valgrind >/dev/null || skip "valgrind is not installed"
    # valgrind's own words go to a log of their own, kept apart from the program's.
    local log=$BATS_TEST_TMPDIR/memcheck.log
    local -a memcheck=(valgrind -q --log-file="$log" --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=all
        "$VALUE_REPORT")
    status=0
    "${memcheck[@]}" >"$out" 2>"$err" || status=$?
    assert_report_written || { echo "under memcheck, with the report written; valgrind said: $(<"$log")"; return 1; }
    status=0
    "${memcheck[@]}" >/dev/full 2>"$err" || status=$?
    assert_write_error "No space left on device" ||
        { echo "under memcheck, with the report lost; valgrind said: $(<"$log")"; return 1; }
}

# Prints the command that compiles main.cpp in a new build of the source with the
# given build type and CXXFLAGS.
compile_command() {
    local build
    build=$(mktemp -d "$BATS_TEST_TMPDIR/build-XXXX")
    CXXFLAGS=$2 cmake -S "$SOURCE_DIR" -B "$build" -G Ninja -D CMAKE_BUILD_TYPE="$1" -D CMAKE_CXX_COMPILER="$CXX" \
        ${TOOLCHAIN_FILE:+-D CMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE"} -D BUILD_TESTING=OFF >/dev/null
    ninja -C "$build" -t commands value-report | grep -F -- '-c '"$SOURCE_DIR/main.cpp"
}

@test "the build adds stack clash and control-flow protection, and never lowers the caller's _FORTIFY_SOURCE" {
    # Control-flow protection is -fcf-protection on x86, branch protection on ARM.
    local cf_protection=-fcf-protection
    [[ $("$CXX" -dumpmachine) != aarch64-* ]] || cf_protection=-mbranch-protection=standard
    # build type | CXXFLAGS | the one _FORTIFY_SOURCE setting expected, or none
    local -a cases=(
        "Release||-D_FORTIFY_SOURCE=2"
        "Release|-O2 -D_FORTIFY_SOURCE=3|-D_FORTIFY_SOURCE=3"
        "RelWithDebInfo|-D_FORTIFY_SOURCE=1|-D_FORTIFY_SOURCE=1"
        "None|-O2 -D_FORTIFY_SOURCE=3|-D_FORTIFY_SOURCE=3"
        "Debug||"
    )
    local entry type flags expected command settings flag
    for entry in "${cases[@]}"; do
        IFS='|' read -r type flags expected <<<"$entry"
        command=$(compile_command "$type" "$flags")
        settings=$(grep -oE -- '-[DU] ?_FORTIFY_SOURCE(=[0-9])?' <<<"$command" | paste -sd' ') || true
        for flag in -fstack-clash-protection "$cf_protection"; do
            [[ " $command " == *" $flag "* ]] || { echo "$type build, CXXFLAGS '$flags': no $flag in: $command"; return 1; }
        done
        [[ $settings == "$expected" ]] || {
            echo "$type build, CXXFLAGS '$flags': _FORTIFY_SOURCE set as '$settings', expected '$expected'"
            return 1
        }
    done
}
