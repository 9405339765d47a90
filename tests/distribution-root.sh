#!/usr/bin/env bash
# A clean Debian root, as Debian builds its packages in, for the tests that build
# in one: tests/distribution.bats in Debian 12, tests/debian13.bats in Debian 13.
# It is made once in a cache folder and reused: the root is <cache>/root,
# <cache>/suite names its suite, and <cache>/complete says that it was made whole.
#
# Usage: tests/distribution-root.sh make <cache> [<suite>]
#            Makes the root, unless complete already: a minbase debootstrap of the
#            suite, bookworm (the default) or trixie, with build-essential, which
#            every Debian build root holds, and a user, builder, to build as. A
#            cache holds one suite's root: naming another is refused. A complete
#            root whose packages an install cut short left part installed, as a
#            full disk or a stopped run leaves them, is mended, or made afresh
#            where it cannot be.
#        tests/distribution-root.sh mount <cache>
#            Mounts /proc, /dev, /dev/pts and a /dev/shm of its own into the root,
#            for apt and the tests.
#        tests/distribution-root.sh packages <cache> <package>...
#            Leaves the root holding what it was made with, the given packages and
#            what they depend on, and nothing else. A package of another
#            architecture (name:arch) adds that architecture to the root's dpkg
#            first. The root must be mounted.
#        tests/distribution-root.sh unmount <cache>
#            Unmounts whatever is mounted in the root, or in a root left half made.
#
# Run as root. Where this host cannot make or use the root (not Debian on amd64,
# no debootstrap, no network, no chroot), it says why and exits with status 77.
set -euo pipefail
shopt -s inherit_errexit

readonly cannot=77
readonly user=builder
# The suites a root may be of, Debian 12 and Debian 13.
readonly suites="bookworm trixie"

die() {
    echo "$1" >&2
    exit "${2:-1}"
}

# Runs a command in the given root with an environment of its own, so that
# nothing of the caller's (its locale, bats' variables) leaks into it.
in_root() {
    local root=$1
    shift
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive chroot "$root" "$@"
}

# Runs apt-get in the root. A mirror out of reach is this host's lack, not a fault.
apt_in_root() {
    local root=$1 said
    shift
    said=$(in_root "$root" apt-get -q -y -o Dpkg::Use-Pty=0 "$@" 2>&1) && return 0
    if grep -qE '^(E|W): (Failed to fetch|Could not resolve|Temporary failure|Unable to connect)|Some index files failed' \
        <<<"$said"; then
        die "apt-get $* cannot reach the root's mirror: $(tail -n 5 <<<"$said")" "$cannot"
    fi
    die "apt-get $* failed in the root: $said"
}

# The first http, https or file mirror of bookworm in this host's apt sources, in
# either format, or nothing, which leaves debootstrap its own default. A Debian
# mirror holds every suite, so the host's serves a trixie root too.
host_mirror() {
    local -a deb822=(/etc/apt/sources.list.d/*.sources)
    {
        [[ ! -e ${deb822[0]} ]] || awk '
            function found() { return deb && suite && enabled && uri ~ /^(https?|file):/ }
            FNR == 1 || /^[[:space:]]*$/ {
                if (found()) { print uri; done = 1; exit }
                deb = suite = 0; uri = ""; enabled = 1
            }
            /^[[:space:]]*#/ { next }
            tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
            tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == "bookworm") suite = 1 }
            tolower($1) == "uris:" { uri = $2 }
            tolower($1) == "enabled:" { enabled = tolower($2) != "no" }
            END { if (!done && found()) print uri }' "${deb822[@]}"
        [[ ! -f /etc/apt/sources.list ]] || awk '
            $1 == "deb" {
                i = 2
                if ($2 ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                if ($i ~ /^(https?|file):/ && $(i + 1) == "bookworm") print $i
            }' /etc/apt/sources.list
    } | head -n 1
}

# Mount points in the given folder, deepest first; mountinfo spells a space \040.
mounts_in() {
    local point
    while read -r _ _ _ _ point _; do
        point=$(printf '%b' "$point")
        [[ $point != "$1" && $point != "$1"/* ]] || printf '%s\n' "$point"
    done </proc/self/mountinfo | sort -r
}

unmount_all() {
    local point folder points
    [[ -d $1 ]] || return 0
    folder=$(realpath "$1")
    points=$(mounts_in "$folder")
    [[ -n $points ]] || return 0
    while IFS= read -r point; do
        # A process still running there keeps the mount busy; detach it anyway.
        umount "$point" 2>/dev/null || umount -l "$point"
    done <<<"$points"
}

mount_root() {
    local root=$1 folder points
    folder=$(realpath "$root")
    points=$(mounts_in "$folder")
    [[ -z $points ]] || return 0
    # strace needs /proc, and script a terminal of its own, from /dev/pts.
    mount -t proc proc "$root/proc" || die "cannot mount /proc in the root" "$cannot"
    # Read-only, so that removing the cache while the root is mounted cannot remove
    # the host's device nodes with it; the devices themselves still take writes.
    if ! mount --bind /dev "$root/dev" || ! mount -o remount,bind,ro "$root/dev"; then
        unmount_all "$root"
        die "cannot bind /dev into the root" "$cannot"
    fi
    mount --bind /dev/pts "$root/dev/pts" || { unmount_all "$root"; die "cannot bind /dev/pts into the root" "$cannot"; }
    # POSIX semaphores and shared memory live in /dev/shm, which the read-only /dev
    # would leave unwritable (faketime's sem_open, say); the root gets its own.
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm" ||
        { unmount_all "$root"; die "cannot mount /dev/shm in the root" "$cannot"; }
}

check_host() {
    local uid architecture
    uid=$(id -u)
    ((uid == 0)) || die "making and entering the root needs root" "$cannot"
    if [[ ! -f /etc/debian_version ]] || ! command -v dpkg >/dev/null; then
        die "this host is not Debian" "$cannot"
    fi
    architecture=$(dpkg --print-architecture)
    [[ $architecture == amd64 ]] || die "this host is $architecture, and the root is Debian's amd64" "$cannot"
}

# Prints the suite of the root in the given cache, or nothing before one is made.
# A root made before the cache named its suite is bookworm's, the only one then.
cached_suite() {
    if [[ -f $1/suite ]]; then
        cat "$1/suite"
    elif [[ -f $1/complete ]]; then
        echo bookworm
    fi
}

# Succeeds when the packages of the given root are as dpkg and apt left them
# whole: no journal of a dpkg run cut short, no package that dpkg's audit finds
# part installed, no dependency that apt finds broken. Prints what it found
# otherwise.
root_sound() {
    local root=$1 said
    if [[ -n $(find "$root/var/lib/dpkg/updates" -mindepth 1 -print -quit) ]]; then
        echo "a dpkg run in the root was cut short"
        return 1
    fi
    if ! said=$(in_root "$root" dpkg --audit 2>&1) || [[ -n $said ]]; then
        echo "dpkg --audit: $said"
        return 1
    fi
    said=$(in_root "$root" apt-get -q check 2>&1) || { echo "apt-get check: $said"; return 1; }
}

# Mends a root whose install was cut short, by a full disk or a stopped run,
# which leaves every later apt-get in it failing: dpkg ends what it had begun,
# and apt installs again what dpkg left part installed, then the root is checked
# whole. Fails, saying why, where it is not.
mend_root() {
    local root=$1 said
    local -a unpacked=()
    mount_root "$root"
    trap 'unmount_all "$root"' EXIT
    said=$(in_root "$root" dpkg --configure -a 2>&1) || echo "dpkg --configure -a: $said"
    root_sound "$root" >/dev/null || {
        # A package whose unpacking was cut short dpkg cannot configure, nor apt's
        # --fix-broken mend: it is installed again.
        # shellcheck disable=SC2016 # dpkg-query's own fields
        said=$(in_root "$root" dpkg-query --show --showformat='${db:Status-Abbrev} ${binary:Package}\n' |
            awk 'substr($1, 2, 1) == "H" || substr($1, 3, 1) == "R" { print $2 }')
        [[ -z $said ]] || mapfile -t unpacked <<<"$said"
        # Lists grown old since the root was made may name files no longer on the mirror.
        apt_in_root "$root" update
        said=$(in_root "$root" apt-get -q -y -o Dpkg::Use-Pty=0 --fix-broken --no-install-recommends install \
            ${unpacked[@]+--reinstall "${unpacked[@]}"} 2>&1) || echo "apt-get --fix-broken install: $said"
    }
    unmount_all "$root"
    trap - EXIT
    root_sound "$root"
}

make_root() {
    local cache=$1 suite=$2 root=$1/root new=$1/root.new said mirror held
    [[ " $suites " == *" $suite "* ]] || die "no root of $suite can be made: the suite is one of: $suites"
    held=$(cached_suite "$cache")
    [[ -z $held || $held == "$suite" ]] ||
        die "$cache holds a root of $held, not $suite: name another cache folder, or remove this one"
    check_host
    if [[ -f $cache/complete ]] && ! said=$(root_sound "$root"); then
        echo "The root in $cache is not whole ($said); mending it." >&2
        if ! said=$(mend_root "$root"); then
            # Marked incomplete first, so that a run stopped while it is made again
            # leaves it to be made afresh again.
            echo "It cannot be mended ($said); making it afresh." >&2
            rm -f "$cache/complete"
        fi
    fi
    if [[ ! -f $cache/complete ]]; then
        command -v debootstrap >/dev/null || die "debootstrap is not installed" "$cannot"
        mkdir -p "$cache"
        # A root left half made, by a run that was stopped, is made afresh. Nothing
        # may be mounted there, nor removed through a mount.
        unmount_all "$new"
        unmount_all "$root"
        rm -rf --one-file-system "$new" "$root"
        mirror=$(host_mirror)
        said=$(debootstrap --variant=minbase "$suite" "$new" ${mirror:+"$mirror"} 2>&1) || {
            unmount_all "$new"
            die "debootstrap cannot make a $suite root here: $(tail -n 5 <<<"$said")" "$cannot"
        }
        cp -L /etc/resolv.conf "$new/etc/resolv.conf"
        mount_root "$new"
        trap 'unmount_all "$new"' EXIT
        apt_in_root "$new" update
        apt_in_root "$new" install --no-install-recommends build-essential
        in_root "$new" useradd --create-home "$user"
        in_root "$new" apt-mark showmanual >"$cache/made-with"
        unmount_all "$new"
        trap - EXIT
        mv "$new" "$root"
        echo "$suite" >"$cache/suite"
        : >"$cache/complete"
    fi
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    said=$(in_root "$root" true 2>&1) || die "cannot chroot into the root: $said" "$cannot"
}

# Every package the root holds beyond what it was made with is marked as installed
# for another's sake; the given ones are then installed, and autoremove takes the
# rest, Recommends and Suggests keeping nothing, since a build root has none.
set_packages() {
    local root=$1/root made=$1/made-with
    shift
    [[ -s $made ]] || die "$made, the list of what the root was made with, is missing: make the root afresh"
    local -a extra=()
    local package known added='' manual
    manual=$(in_root "$root" apt-mark showmanual)
    [[ -z $manual ]] || mapfile -t extra < <(grep -vxF -f "$made" <<<"$manual" || true)
    ((${#extra[@]} == 0)) || in_root "$root" apt-mark auto "${extra[@]}" >/dev/null
    # Another architecture's packages need its lists, which only an update fetches.
    for package in "$@"; do
        [[ $package == *:* ]] || continue
        known=$(in_root "$root" dpkg --print-architecture; in_root "$root" dpkg --print-foreign-architectures)
        grep -qxF "${package#*:}" <<<"$known" && continue
        in_root "$root" dpkg --add-architecture "${package#*:}"
        added=yes
    done
    # Package lists grown old since the root was made may name files that the
    # mirror no longer holds.
    if (($# > 0)) && { [[ -n $added ]] ||
        ! in_root "$root" apt-get -q -y install --no-install-recommends "$@" >/dev/null 2>&1; }; then
        apt_in_root "$root" update
        apt_in_root "$root" install --no-install-recommends "$@"
    fi
    apt_in_root "$root" autoremove --purge -o APT::AutoRemove::RecommendsImportant=false \
        -o APT::AutoRemove::SuggestsImportant=false
}

readonly usage="usage: $0 make <cache> [bookworm|trixie] | mount|unmount <cache> | packages <cache> [package...]"
(($# >= 2)) || die "$usage"
command=$1 cache=$2
shift 2
case $command in
make)
    (($# <= 1)) || die "$usage"
    make_root "$cache" "${1:-bookworm}"
    ;;
mount)
    check_host
    [[ -f $cache/complete ]] || die "$cache holds no complete root: make it first"
    mount_root "$cache/root"
    ;;
packages)
    [[ -f $cache/complete ]] || die "$cache holds no complete root: make it first"
    set_packages "$cache" "$@"
    ;;
unmount)
    unmount_all "$cache/root"
    unmount_all "$cache/root.new"
    ;;
*) die "$usage" ;;
esac
