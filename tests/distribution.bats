# A distribution's own build of the committed source, made as Debian makes its
# packages: in a clean Debian 12 root holding only the documented build
# dependencies, by debhelper's steps, run by dpkg-buildpackage as a user who is
# not root. CTest passes the source folder in SOURCE_DIR; the root is made once,
# by tests/distribution-root.sh, in DISTRIBUTION_ROOT (by default
# build/distribution-root in the source folder) and reused by later runs, which
# is where each build's log is kept too.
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
    [[ -e $SOURCE_DIR/.git ]] || skip "the build is of the last commit, and $SOURCE_DIR is no git checkout"
    # What a Debian build root always holds, build-essential, is the root's own;
    # each case adds debhelper, which its debian/ folder builds with, and the
    # dependencies that cmake/depends.control lists: to build, with Make or with
    # Ninja, and to run the tests.
    local package listed
    listed=$(committed_needs build) && read -ra documented <<<"${listed//$'\n'/ }"
    listed=$(committed_needs test) && read -ra test_dependencies <<<"${listed//$'\n'/ }"
    [[ ${#documented[@]} -gt 0 && ${#test_dependencies[@]} -gt 0 ]] ||
        { echo "cmake/depends.control lists nothing to build the program or to run its tests"; return 1; }
    build_dependencies=() ninja_dependencies=()
    for package in "${documented[@]}"; do
        if [[ $package == ninja-build ]]; then ninja_dependencies+=("$package"); else build_dependencies+=("$package"); fi
    done
    cache=${DISTRIBUTION_ROOT:-$SOURCE_DIR/build/distribution-root}
    root=$cache/root root_name="Debian 12 build"
    source=/build/value-report
    root_helper make
    root_helper mount
}

teardown() {
    # Whatever the case did, nothing of the host stays mounted in the root, nor
    # in a throwaway copy of it, which is then unmounted itself.
    "$BATS_TEST_DIRNAME/distribution-root.sh" unmount "$cache"
    [[ -z ${copy:-} ]] || unmount_copy
}

# Runs a shell command in the root as the user made there, in its home's
# environment alone, with any NAME=value arguments added to it.
as_builder() {
    local command=$1
    shift
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin chroot --userspec=builder:builder "$root" /usr/bin/env -i HOME=/home/builder USER=builder \
        LOGNAME=builder PATH=/usr/local/bin:/usr/bin:/bin "$@" sh -c "$command"
}

# Puts a copy of the committed source in the root, with a debian/ folder as a
# packager would write it for the given dh build system: its Build-Depends are
# the documented dependencies, the test tools only where the tests run.
copy_source() {
    local buildsystem=$1 tests extra=
    rm -rf --one-file-system "$root/build"
    mkdir -p "$root$source/debian/source"
    git -C "$SOURCE_DIR" archive --format=tar -o "$BATS_TEST_TMPDIR/source.tar" HEAD
    tar -x -f "$BATS_TEST_TMPDIR/source.tar" -C "$root$source"
    tests=$(printf ', %s <!nocheck>' "${test_dependencies[@]}")
    [[ $buildsystem != *ninja* ]] || extra=$(printf ', %s' "${ninja_dependencies[@]}")
    cat >"$root$source/debian/control" <<EOF
Source: value-report
Section: utils
Priority: optional
Maintainer: Distribution Test <distribution-test@example.org>
Build-Depends: debhelper-compat (= 13), $(printf '%s, ' "${build_dependencies[@]}" | sed 's/, $//')$extra$tests
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: value-report
Architecture: any
Depends: \${shlibs:Depends}, \${misc:Depends}
Description: writer of a fixed four-line report
 A build of the committed source, made by the project's distribution test.
EOF
    # The version only names the test's own package.
    cat >"$root$source/debian/changelog" <<EOF
value-report (0.0.0-1) unstable; urgency=medium

  * A build of the committed source.

 -- Distribution Test <distribution-test@example.org>  $(git -C "$SOURCE_DIR" log -1 --format=%cD HEAD)
EOF
    printf '#!/usr/bin/make -f\n%%:\n\tdh $@ --buildsystem=%s\n' "$buildsystem" >"$root$source/debian/rules"
    chmod +x "$root$source/debian/rules"
    echo "3.0 (quilt)" >"$root$source/debian/source/format"
    chroot "$root" chown -R builder:builder /build
}

# Builds the binary package from the copy as the user made in the root, with any
# NAME=value arguments in its environment, and sets $status; the build's output is
# kept in $log, named after the given name.
build_package() {
    mkdir -p "$cache/logs"
    log=$cache/logs/$1.log
    shift
    status=0
    as_builder "cd $source && exec dpkg-buildpackage -b -us -uc -Jauto" "$@" >"$log" 2>&1 || status=$?
}

# Says how the build went wrong: CMake's errors, what each failing bats case said
# (in ctest's verbose output, each line of a case's output begins with its number),
# and the end of the log, which names the step that failed.
show_build_failure() {
    local shown=40
    echo "$1 ended with status $status, expected 0; its log is $log"
    if grep -q '^CMake Error' "$log"; then
        echo "CMake's errors:"
        awk '/^CMake Error/ { shown = 1 } shown { print } /^$/ { shown = 0 }' "$log" | head -n 100
        shown=4
    fi
    if grep -qE '^([0-9]+: )?not ok ' "$log"; then
        local lines='^[0-9]+: (not ok |# )'
        grep -qE '^[0-9]+: not ok ' "$log" || lines='^(not ok |# )'
        echo "What the failing cases said:"
        grep -E "$lines" "$log" | head -n 300
        shown=4
    fi
    echo "The end of the log:"
    tail -n "$shown" "$log"
}

# Checks that the build ran the project's own cases, not merely a test step that
# found none, and that the package holds what the install put in place.
assert_tested_and_packaged() {
    local summary count contents path
    summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
    count=${summary##* }
    if [[ $summary != "100% tests passed, 0 tests failed out of"* ]] || ((count <= 1)); then
        echo "the build's tests did not run the project's cases: ctest summed up '${summary:-nothing}'; see $log"
        return 1
    fi
    contents=$(dpkg-deb -c "$root"/build/value-report_*_amd64.deb) || {
        echo "no package was made: $(ls "$root/build")"
        return 1
    }
    for path in ./usr/bin/value-report ./usr/share/man/man1/value-report.1.gz; do
        [[ $contents == *" $path"$'\n'* || $contents == *" $path" ]] ||
            { echo "the package lacks $path; it holds:"; echo "$contents"; return 1; }
    done
}

# Names that stand as words of their own, not within other words or file names.
assert_names() {
    local said=$1 name
    shift
    for name in "$@"; do
        [[ $said =~ (^|[^[:alnum:]_./-])$name([^[:alnum:]_./-]|$) ]] ||
            { echo "expected the missing $name to be named; it said: $said"; return 1; }
    done
}

@test "a distribution's build without the test tools configures and builds, and its tests fail naming the missing tools" {
    root_helper packages debhelper "${build_dependencies[@]}"
    local tool found
    for tool in bats strace; do
        found=$(as_builder "command -v $tool || true")
        [[ -z $found ]] || {
            echo "$tool is in the root, at $found, which should hold the build dependencies alone"
            return 1
        }
    done
    copy_source cmake
    build_package no-test-tools DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck
    ((status == 0)) || { show_build_failure "the build without the test tools, with nocheck,"; return 1; }
    local said
    status=0
    said=$(as_builder "cd $source/obj-\$(dpkg-architecture -qDEB_HOST_GNU_TYPE) && ctest --output-on-failure" 2>&1) ||
        status=$?
    ((status != 0)) || { echo "ctest passed without bats and strace, expected it to fail; it said: $said"; return 1; }
    assert_names "$said" bats strace
}

@test "a distribution's build with Makefiles and no ninja passes its own tests as a non-root user" {
    root_helper packages debhelper "${build_dependencies[@]}" "${test_dependencies[@]}"
    local ninja
    ninja=$(as_builder "command -v ninja || true")
    [[ -z $ninja ]] || { echo "ninja is in the root, at $ninja, so the build cannot show that it needs none"; return 1; }
    copy_source cmake
    build_package makefiles
    ((status == 0)) || { show_build_failure "the build with Makefiles"; return 1; }
    assert_tested_and_packaged
}

@test "a distribution's build with Ninja passes its own tests as a non-root user" {
    root_helper packages debhelper "${build_dependencies[@]}" "${test_dependencies[@]}" "${ninja_dependencies[@]}"
    copy_source cmake+ninja
    build_package ninja
    ((status == 0)) || { show_build_failure "the build with Ninja"; return 1; }
    assert_tested_and_packaged
}

# Runs a command as root in the throwaway copy's root, in an environment of its own.
in_copy() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive chroot "$copy/root" "$@"
}

# Prints dpkg's status of the given package in the throwaway copy's root, as
# dpkg-query abbreviates it, or nothing where dpkg knows no such package.
copy_status() {
    # shellcheck disable=SC2016 # dpkg-query's own field
    in_copy dpkg-query --show --showformat='${db:Status-Abbrev}' "$1" 2>/dev/null || true
}

# Makes a throwaway copy of the cache in the given folder, as $copy: the cached
# root seen through an overlay whose changes go to a tmpfs, which leaves the
# cache as it was. Skips the case where this host mounts neither.
make_copy() {
    local said
    copy=$1/cache copy_mounts=()
    mkdir -p "$1/changes" "$copy"
    mount -t tmpfs -o size=1g tmpfs "$1/changes" || skip "this host lets no tmpfs be mounted here"
    copy_mounts=("$1/changes")
    mkdir "$1/changes/upper" "$1/changes/work"
    said=$(mount -t overlay overlay -o "lowerdir=$cache,upperdir=$1/changes/upper,workdir=$1/changes/work" "$copy" 2>&1) ||
        skip "this host mounts no overlay, for a throwaway copy of the root: $said"
    copy_mounts=("$copy" "${copy_mounts[@]}")
}

unmount_copy() {
    local mount
    "$BATS_TEST_DIRNAME/distribution-root.sh" unmount "$copy"
    for mount in ${copy_mounts[@]+"${copy_mounts[@]}"}; do
        umount "$mount" || umount -l "$mount"
    done
    copy_mounts=()
}

@test "a cached root whose install was cut short, in configuring or in unpacking, is mended by the next run, which then installs in it" {
    # The status that a run of dpkg cut short, by a full disk or a stop, leaves a
    # package of the root in, in the journal that dpkg writes its status into
    # afterwards; apt then refuses every install until it is mended.
    local -a cases=("install ok half-configured" "install ok unpacked" "install reinstreq half-installed")
    local n status_left said made package=make journal
    for n in "${!cases[@]}"; do
        status_left=${cases[n]}
        make_copy "$BATS_TEST_TMPDIR/$n"
        journal=$copy/root/var/lib/dpkg/updates/0000
        awk -v package="$package" -v status="$status_left" 'BEGIN { RS = ""; ORS = "\n\n" }
            $0 ~ "^Package: " package "\n" { sub(/Status: [^\n]*/, "Status: " status); print }' \
            "$copy/root/var/lib/dpkg/status" >"$journal"
        grep -qxF "Status: $status_left" "$journal" || { echo "the root holds no $package to leave $status_left"; return 1; }
        said=$(in_copy apt-get -q -y install --no-install-recommends hello 2>&1) &&
            { echo "$status_left: apt installs in the root all the same, so the case proves nothing: $said"; return 1; }
        [[ $said == *"dpkg was interrupted"* ]] ||
            { echo "$status_left: apt refuses to install, but not since dpkg was interrupted: $said"; return 1; }

        made=$("$BATS_TEST_DIRNAME/distribution-root.sh" make "$copy" 2>&1) ||
            { echo "$status_left: make on the root cut short failed: $made"; return 1; }
        "$BATS_TEST_DIRNAME/distribution-root.sh" mount "$copy"
        said=$("$BATS_TEST_DIRNAME/distribution-root.sh" packages "$copy" hello 2>&1) ||
            { echo "$status_left: after make, which said '$made', the root cannot install hello: $said"; return 1; }
        said="$(copy_status "$package")|$(copy_status hello)"
        [[ $said == "ii |ii " ]] ||
            { echo "$status_left: the mended root holds $package and hello as '$said', expected 'ii |ii '"; return 1; }
        [[ $made == *"mending it"* && $made != *afresh* ]] ||
            { echo "$status_left: make on the root cut short said '$made', expected it to mend the root, not make it afresh"; return 1; }
        unmount_copy
    done
}
