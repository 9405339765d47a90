# The release on the next Debian: in a clean Debian 13 ("trixie") root, a release
# of the last commit and the package cases on it, and the verify command on a
# release made here, on Debian 12, whose toolchain is not Debian 13's. CTest
# passes the source folder in SOURCE_DIR; the root is made once, by
# tests/distribution-root.sh, in DEBIAN13_ROOT (by default build/debian13-root in
# the source folder) and reused by later runs, which is where each case's logs are
# kept too. The cases run as root in the root: a release needs no other user, only
# fakeroot, which it runs itself.
#
# Each case sets the root's packages itself, so the cases may run alone or in any
# order, one at a time.

# shellcheck disable=SC2034 # root_name, which the loaded helpers read
load distribution-helpers

setup() {
    [[ -d ${SOURCE_DIR:-} ]] || {
        echo "SOURCE_DIR must name the source folder, a git checkout"
        return 1
    }
    [[ -e $SOURCE_DIR/.git ]] || skip "the release is of the last commit, and $SOURCE_DIR is no git checkout"
    cache=${DEBIAN13_ROOT:-$SOURCE_DIR/build/debian13-root}
    root=$cache/root root_name="Debian 13"
    root_helper make trixie
    root_helper mount
    mkdir -p "$cache/logs"
    # The root holds what the last commit's cmake/depends.control lists for building,
    # testing and releasing (arm64's packages with arm64 added to its dpkg),
    # and what the package cases run besides: hardening-check (devscripts) and man
    # (man-db), which they fail without; lintian, faketime, disorderfs,
    # python3-debian and python3-packageurl, without which some skip, in whole or
    # in part; and QEMU, which
    # runs the arm64 programs' cases. Wine and Xvfb, for the Windows programs'
    # cases, and the bill of materials' validator, from npm, are left out: those
    # cases skip.
    local listed
    listed=$(committed_needs build test release)
    [[ $listed == *:arm64* ]] || { echo "cmake/depends.control lists no arm64 package for a release: $listed"; return 1; }
    read -ra documented <<<"${listed//$'\n'/ }"
    root_helper packages "${documented[@]}" devscripts man-db lintian faketime disorderfs python3-debian \
        python3-packageurl qemu-user-static
}

teardown() {
    # Whatever the case did, nothing of the host stays mounted in the root, its
    # own mounts (a tmpfs, a disorderfs view) among them.
    [[ -z ${cache:-} ]] || "$BATS_TEST_DIRNAME/distribution-root.sh" unmount "$cache"
}

# Runs a shell command in the root as root, in an environment of its own alone,
# so that nothing of the host's or of bats' leaks into it.
in_root() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin sh -c "$1"
}

# Puts a clone of the last commit at /build/value-report in the root, alone there.
clone_into_root() {
    rm -rf --one-file-system "$root/build"
    mkdir -p "$root/build"
    git clone -q --no-hardlinks "$SOURCE_DIR" "$root/build/value-report"
}

# Succeeds when this host has the given package installed: of its own
# architecture, or of any, or of the one that name:arch gives.
installed_here() {
    local name=${1%%:*} arch installed
    arch=$(dpkg --print-architecture)
    [[ $1 != *:* ]] || arch=${1#*:}
    installed=$(dpkg-query --show --showformat='${Architecture} ${db:Status-Abbrev}\n' "$name" 2>/dev/null) || return 1
    grep -qE "^($arch|all) ii " <<<"$installed"
}

# Prints "<package> <version>" for each package that the .buildinfo in the given
# folder records and the last commit's cmake/depends.control declares, named as
# the .buildinfo names it.
recorded_declared() {
    local declared package recorded
    declared=$(committed_needs build release | sed 's/:.*//' | sort -u)
    recorded=$(source "$BATS_TEST_DIRNAME/../release/debian.bash" &&
        control_field "$1"/*.buildinfo Installed-Build-Depends)
    for package in $declared; do
        sed -nE "s/^(${package//+/\\+}(:[a-z0-9]+)?) \(= ([^)]+)\),?\$/\1 \3/p" <<<"$recorded"
    done
}

# Says how the workflow of the preset $preset went wrong: the tests that failed, what each of
# them said (ctest shows a failing test's output after its line), and otherwise,
# when no test failed, the end of the log.
show_workflow_failure() {
    echo "cmake --workflow --preset $preset ended with status $status in the Debian 13 root, expected 0; its log is $log"
    if grep -q '^The following tests FAILED:' "$log"; then
        # The workflow's own list is the last: the lists before it are those of the
        # ctest runs that some tests are. Tests that did not run, for want of one
        # that failed, are only counted.
        awk '/^The following tests FAILED:/ { listed = 1; shown = $0 "\n"; skipped = 0; next }
             /^Errors while running/ { listed = 0 }
             listed && /\(Not Run\)/ { skipped++; next }
             listed { shown = shown $0 "\n" }
             END {
                 printf "%s", shown
                 if (skipped) print "and " skipped " more that did not run, since what they need failed"
             }' "$log"
        echo "What the tests that failed said:"
        awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { shown = /\*\*\*(Failed|Exception|Timeout)/ }
             /^[0-9]+% tests passed/ { shown = 0 }
             shown' "$log" | head -n 400
    else
        echo "The end of the log:"
        tail -n 30 "$log"
    fi
}

# Runs the given preset's workflow on a clone of the last commit in the root, its
# log in $log, and checks that it passed, having run its cases: as many as this
# tree registers.
passes_workflow() {
    preset=$1 log=$cache/logs/$1.log status=0
    clone_into_root
    in_root "cd /build/value-report && exec cmake --workflow --preset $preset" >"$log" 2>&1 || status=$?
    ((status == 0)) || { show_workflow_failure; return 1; }
    local summary count
    summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
    count=${summary##* }
    if [[ $summary != "100% tests passed, 0 tests failed out of"* ]] || ((count <= 1)); then
        echo "ctest summed up '${summary:-nothing}', expected every case of $preset passed; see $log"
        return 1
    fi
}

@test "on Debian 13, a release of the last commit passes the package cases" {
    passes_workflow packages
    grep -qE 'Test +#[0-9]+: packages: a release is made from a clone of the last commit \.+ +Passed' "$log" || {
        echo "the log shows no release made from the last commit; see $log"
        return 1
    }
}

@test "on Debian 13, the dev workflow that contributors run before each commit passes" {
    passes_workflow dev
}

@test "on Debian 13, the verify command fails on a Debian 12 release, says first where to compare it, and names in its record's differences its declared packages at other versions" {
    local here_binutils host_binutils clone=$BATS_TEST_TMPDIR/value-report package missing=()
    here_binutils=$(in_root "dpkg-query --show --showformat='\${Version}' binutils")
    host_binutils=$(dpkg-query --show --showformat='${Version}' binutils 2>/dev/null) || true
    [[ -n $host_binutils && $host_binutils != "$here_binutils" ]] ||
        skip "this host has binutils ${host_binutils:-not at all}, and the root $here_binutils: a release here is no other Debian's"
    for package in "${documented[@]}"; do
        installed_here "$package" || missing+=("$package")
    done
    ((${#missing[@]} == 0)) || skip "this host cannot make a release: it lacks ${missing[*]}"

    # The release, made here with the release command, from a clone of the last commit.
    git clone -q "$SOURCE_DIR" "$clone"
    local release_log=$cache/logs/host-release.log
    (cd "$clone" && release/release.sh) >"$release_log" 2>&1 || {
        echo "the release on this host failed; its log is $release_log, which ends:"
        tail -n 15 "$release_log"
        return 1
    }
    local recorded
    recorded=$(recorded_declared "$clone/dist")
    [[ -n $recorded ]] || {
        echo "the release's .buildinfo records no package that cmake/depends.control declares:"
        cat "$clone"/dist/*.buildinfo
        return 1
    }

    # Verified in the root, by the verify command of a clone of the same commit there.
    clone_into_root
    cp -r "$clone/dist" "$root/build/release"
    local said log=$cache/logs/verify.log
    status=0
    said=$(in_root "cd /build/value-report && exec release/verify.sh --work=/build/verify /build/release" 2>&1) ||
        status=$?
    printf '%s\n' "$said" >"$log"
    ((status != 0)) || {
        echo "the verify command passed in Debian 13 a release made with Debian 12's toolchain, expected it to fail; it said:"
        echo "$said"
        return 1
    }
    # First, where to compare it; then each declared package that the root has at
    # another version, named with both.
    [[ ${said%%Building the release again*} == *"The release was made on Debian 12, and this machine runs Debian 13: compare it in a Debian 12 root"* ]] || {
        echo "the verify command did not say first that the release was made on Debian 12, and where to compare it; it said:"
        echo "$said"
        return 1
    }
    local version here line found expected=()
    local build_architecture
    build_architecture=$(in_root "dpkg --print-architecture")
    while read -r package version; do
        # An unqualified name is the build's architecture's package, or an all one.
        here=$(in_root "dpkg-query --show --showformat='\${Architecture} \${Version}\n' '${package%%:*}'" 2>/dev/null) || continue
        here=$(awk -v arch="${package#*:}" -v build="$build_architecture" -v qualified="${package//[^:]/}" \
            'qualified ? $1 == arch : ($1 == build || $1 == "all") { print $2 }' <<<"$here")
        [[ -n $here ]] || continue
        [[ $here == "$version" ]] || expected+=("$package (= $version)")
    done <<<"$recorded"
    ((${#expected[@]} > 0)) || {
        echo "the root has every declared package of the release at its version, so the case proves nothing:"
        echo "$recorded"
        return 1
    }
    # The differences of the records name them as the .buildinfo records them.
    local unnamed=() differences
    differences=$(<"$root/build/verify/record.diff")
    [[ $said == *"decides nothing, in these lines of /build/verify/record.diff:"* ]] ||
        { echo "the verify command did not point to the record's differences:"; echo "$said"; return 1; }
    for package in "${expected[@]}"; do
        [[ $differences == *"released:    $package"* ]] || unnamed+=("$package")
    done
    ((${#unnamed[@]} == 0)) || {
        echo "the verify command failed with status $status, but its record's differences do not name:"
        printf '  %s\n' "${unnamed[@]}"
        echo "it said (also in $log):"
        echo "$said"
        return 1
    }
}

@test "on Debian 13, a machine that holds only what RELEASING.md installs makes a release" {
    local purposes log=$cache/logs/releasing-machine.log status=0
    # The purposes of the install command under "What it needs", as the last commit has them.
    # shellcheck disable=SC2016 # the command substitution is the document's own
    purposes=$(git -C "$SOURCE_DIR" show HEAD:RELEASING.md |
        sed -n '/^## What it needs/,/^## /s/.*apt-get satisfy --no-install-recommends "\$(release\/depends\.sh \([a-z ]*\))".*/\1/p')
    [[ $purposes =~ ^[a-z\ ]+$ ]] || { echo "RELEASING.md's \"What it needs\" gives no one install command: $purposes"; return 1; }
    local needs
    # shellcheck disable=SC2086 # the purposes are words
    needs=$(committed_needs $purposes)
    read -ra documented <<<"${needs//$'\n'/ }"
    root_helper packages "${documented[@]}"
    clone_into_root
    in_root "cd /build/value-report && exec release/release.sh" >"$log" 2>&1 || status=$?
    ((status == 0)) || {
        echo "with only what RELEASING.md installs ($purposes), the release failed with status $status; its log, $log, ends:"
        tail -n 15 "$log"
        return 1
    }
}
