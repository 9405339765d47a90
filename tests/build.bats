# Tests of this build itself, where the end-to-end tests may run on a program
# taken out of a package instead. CTest passes the built program in VALUE_REPORT,
# the manual page the build made in MANUAL_PAGE, VALUE_REPORT_SANITIZED=ON when
# the build has sanitizers, the source folder, C++ compiler and toolchain file, if
# any, in SOURCE_DIR, CXX and TOOLCHAIN_FILE, the build's generator in
# CMAKE_GENERATOR and, for a build for another machine, the emulator that runs
# its programs in VALUE_REPORT_EMULATOR.

# shellcheck disable=SC2154 # the variables that the loaded helpers set, which shellcheck does not follow
load helpers

setup() {
    setup_report $'\n'
}

@test "the manual page lints clean and renders without warnings" {
    command -v mandoc >/dev/null || skip "mandoc, which lints manual pages, is not installed"
    command -v man >/dev/null || skip "man (package man-db) is not installed"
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

# Builds the program with the build's own generator, which CTest passes in
# CMAKE_GENERATOR, in the given new folder, with the given build type, CXXFLAGS
# and further definitions. Prints the command that compiled main.cpp, then the one
# that linked the program.
build_with() {
    local build=$1 type=$2 flags=$3 commands
    shift 3
    CXXFLAGS=$flags cmake -S "$SOURCE_DIR" -B "$build" -D CMAKE_BUILD_TYPE="$type" -D BUILD_TESTING=OFF "$@" >/dev/null
    commands=$(cmake --build "$build" --target value-report --verbose)
    grep -F -- "-c $SOURCE_DIR/main.cpp" <<<"$commands"
    grep -F -- "-o value-report" <<<"$commands" | grep -vF -- " -c "
}

# Checks that the commands that build_with printed, and the program they made,
# have the hardening that the build promises: a stack protector, stack clash
# protection, the machine's own control-flow protection (the given flag, or none
# where the machine has none), position-independent code linked into a PIE, full
# RELRO, and, linked --as-needed, the C library as the one library needed.
assert_hardened() {
    local command program=$2 cf_protection=$3 link linker flag dynamic
    command=" $(head -1 <<<"$1") " link=" $(tail -n +2 <<<"$1") "
    [[ $link == *" -pie "* ]] || { echo "no -pie in: $link"; return 1; }
    linker=" $(linker_arguments "$link") "
    for flag in "-z relro" "-z now" --as-needed; do
        [[ $linker == *" $flag "* ]] || { echo "the linker is not given $flag in: $link"; return 1; }
    done
    for flag in -fstack-protector-strong -fstack-clash-protection -fPIE $cf_protection; do
        [[ $command == *" $flag "* ]] || { echo "no $flag in: $command"; return 1; }
    done
    for flag in -fcf-protection -mbranch-protection=standard; do
        [[ $flag == "$cf_protection" || $command != *" $flag"* ]] ||
            { echo "$flag, which is not this machine's, in: $command"; return 1; }
    done
    [[ $(readelf -h "$program") == *"DYN (Position-Independent Executable file)"* ]] ||
        { echo "not a position-independent executable: $(readelf -h "$program" | grep Type)"; return 1; }
    dynamic=$(readelf -d "$program")
    [[ $dynamic == *BIND_NOW* && $(readelf -lW "$program") == *GNU_RELRO* ]] ||
        { echo "not linked with full RELRO (-z relro -z now): $dynamic"; return 1; }
    [[ $(grep -F '(NEEDED)' <<<"$dynamic") == *"[libc.so.6]" && $(grep -cF '(NEEDED)' <<<"$dynamic") -eq 1 ]] ||
        { echo "needs other libraries than libc.so.6 alone (not linked --as-needed):"; grep -F '(NEEDED)' <<<"$dynamic"; return 1; }
}

# Prints the arguments that a compiler's link command passes on to the linker,
# however the compiler spells them: GCC's -Wl,a,b or Clang's -Xlinker a -Xlinker b.
linker_arguments() {
    local -a words split arguments=()
    local i
    read -ra words <<<"$1"
    for ((i = 0; i < ${#words[@]}; i++)); do
        case ${words[i]} in
        -Wl,*) IFS=, read -ra split <<<"${words[i]#-Wl,}" && arguments+=("${split[@]}") ;;
        -Xlinker) arguments+=("${words[++i]}") ;;
        esac
    done
    echo "${arguments[*]}"
}

# Prints the control-flow protection flag of the machine that the given compiler
# builds for: -fcf-protection on x86, branch protection on ARM, none elsewhere.
cf_protection_of() {
    case $("$1" -dumpmachine) in
    x86_64-* | i?86-*) echo -fcf-protection ;;
    aarch64-*) echo -mbranch-protection=standard ;;
    esac
}

@test "a package build named for another release than project() gives stops at configure, naming both" {
    local version named said status
    version=$(sed -n 's/^project(value-report VERSION \([0-9.]*\).*/\1/p' "$SOURCE_DIR/CMakeLists.txt")
    [[ -n $version ]] || { echo "CMakeLists.txt gives no version in project(value-report VERSION ...)"; return 1; }
    # Another version, and names that extend it or match it as a pattern; each
    # configure after the first takes up the one before.
    for named in value-report-0.0.0 "value-report-$version.1" "value-report-${version//./x}"; do
        status=0
        said=$(cmake -S "$SOURCE_DIR" -B "$BATS_TEST_TMPDIR/build" -D VALUE_REPORT_PACKAGE=tarball \
            -D VALUE_REPORT_RELEASE="$named" 2>&1) || status=$?
        ((status != 0)) || { echo "named $named, the configure passed, expected it to stop; it said: $said"; return 1; }
        [[ $said == *"The release is $named; project() gives value-report $version"* ]] ||
            { echo "named $named, expected the configure to name both releases; it said: $said"; return 1; }
    done
}

@test "the build hardens the program as it promises, and never lowers the caller's _FORTIFY_SOURCE" {
    local cf_protection
    cf_protection=$(cf_protection_of "$CXX")
    # build type | CXXFLAGS | the one _FORTIFY_SOURCE setting expected, or none
    local -a cases=(
        "Release||-D_FORTIFY_SOURCE=2"
        "Release|-O2 -D_FORTIFY_SOURCE=3|-D_FORTIFY_SOURCE=3"
        "RelWithDebInfo||-D_FORTIFY_SOURCE=2"
        "MinSizeRel||-D_FORTIFY_SOURCE=2"
        "RelWithDebInfo|-D_FORTIFY_SOURCE=1|-D_FORTIFY_SOURCE=1"
        "None|-O2 -D_FORTIFY_SOURCE=3|-D_FORTIFY_SOURCE=3"
        "Debug||"
    )
    local type flags expected command settings build n status
    local -a builds=()
    # Built side by side, then checked in turn.
    for n in "${!cases[@]}"; do
        IFS='|' read -r type flags expected <<<"${cases[n]}"
        build_with "$BATS_TEST_TMPDIR/build-$n" "$type" "$flags" -D CMAKE_CXX_COMPILER="$CXX" \
            ${TOOLCHAIN_FILE:+-D CMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE"} >"$BATS_TEST_TMPDIR/commands-$n" \
            2>"$BATS_TEST_TMPDIR/errors-$n" &
        builds+=($!)
    done
    for n in "${!cases[@]}"; do
        IFS='|' read -r type flags expected <<<"${cases[n]}"
        build=$BATS_TEST_TMPDIR/build-$n status=0
        wait "${builds[n]}" || status=$?
        command=$(<"$BATS_TEST_TMPDIR/commands-$n")
        ((status == 0)) || { echo "the $type build, CXXFLAGS '$flags', failed: $(<"$BATS_TEST_TMPDIR/errors-$n")"; return 1; }
        assert_hardened "$command" "$build/value-report" "$cf_protection" || { echo "($type build, CXXFLAGS '$flags')"; return 1; }
        settings=$(head -1 <<<"$command" | grep -oE -- '-[DU] ?_FORTIFY_SOURCE(=[0-9])?' | paste -sd' ') || true
        [[ $settings == "$expected" ]] || {
            echo "$type build, CXXFLAGS '$flags': _FORTIFY_SOURCE set as '$settings', expected '$expected'"
            return 1
        }
    done
}

@test "a cross build for 32-bit x86 Linux, or for s390x with no control-flow protection, gives its machine's hardening" {
    # the machine, as CMake names its processor | its cross compiler's package | its control-flow protection
    local -a cases=("i686|g++-i686-linux-gnu|-fcf-protection" "s390x|g++-s390x-linux-gnu|")
    local entry machine package cf_protection cxx command untried=()
    for entry in "${cases[@]}"; do
        IFS='|' read -r machine package cf_protection <<<"$entry"
        cxx=${package#g++-}-g++
        command -v "$cxx" >/dev/null || { untried+=("$machine ($package is not installed)") && continue; }
        command=$(build_with "$BATS_TEST_TMPDIR/$machine" Release "" -D CMAKE_SYSTEM_NAME=Linux \
            -D CMAKE_SYSTEM_PROCESSOR="$machine" -D CMAKE_CXX_COMPILER="$cxx")
        assert_hardened "$command" "$BATS_TEST_TMPDIR/$machine/value-report" "$cf_protection" ||
            { echo "(the cross build for $machine)"; return 1; }
    done
    local tried=
    ((${#untried[@]} == ${#cases[@]})) || tried="the others were hardened; "
    ((${#untried[@]} == 0)) || skip "${tried}not tried here: ${untried[*]}"
}
