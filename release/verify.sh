#!/usr/bin/env bash
# Verifies a release: checks each file against SHA256SUMS, makes the release
# again from its source archive alone, with the maintainer its .buildinfo
# records, and compares every file that SHA256SUMS lists or the rebuild makes.
# Run from anywhere:
#
#   release/verify.sh [--work=<folder>] <release-folder>
#
# The rebuild is made afresh in the work folder, build/verify of this tree unless
# named. It names the Debian packages that the .buildinfo records at other
# versions than this machine has, which may make other bytes. Its status is 0
# only when every file matches. SHA256SUMS.asc needs the publisher's key, so it
# says that the signature is not checked.
set -euo pipefail
# shellcheck source=release/packages.bash
source "$(dirname "${BASH_SOURCE[0]}")/packages.bash"
export LC_ALL=C

work=$release_root/build/verify
if [[ ${1:-} == --work=* ]]; then
    work=${1#*=}
    shift
fi
if (($# != 1)) || [[ $1 == -* || -z $work ]]; then
    die "usage: $0 [--work=<folder>] <release-folder>"
fi
release=$(realpath -m -- "$1") work=$(realpath -m -- "$work")
# The work folder is made afresh; one that holds the release, or other files than
# a verify's work, is not this script's to delete.
[[ $release/ != "$work"/* ]] ||
    die "The release in $release is in the work folder $work, which a verify deletes: name another work folder"
[[ ! -e $work || -d $work ]] || die "The work folder $work is a file, not a folder"
if [[ -n $(ls -A "$work" 2>/dev/null) && ! -e $work/release.log ]]; then
    die "$work holds files but no release.log, and a verify works in a folder made afresh: name an empty or new folder, or one an earlier verify worked in"
fi
[[ -f $release/SHA256SUMS ]] || die "$release holds no SHA256SUMS: is it a release?"
problems=()

# The files SHA256SUMS lists, each checked against its sum there.
declare -A listed=()
while IFS= read -r line; do
    if [[ ! $line =~ ^([0-9a-f]{64})\ \ ([^/]+)$ ]]; then
        problems+=("SHA256SUMS: cannot read the line: $line")
        continue
    fi
    name=${BASH_REMATCH[2]} listed[$name]=1
    if [[ ! -f $release/$name ]]; then
        problems+=("$name: listed in SHA256SUMS, missing from the release")
    elif [[ $(sha256sum <"$release/$name") != "${BASH_REMATCH[1]}  -" ]]; then
        problems+=("$name: its SHA-256 sum is not the one SHA256SUMS gives")
    fi
done <"$release/SHA256SUMS"
((${#problems[@]})) || echo "SHA256SUMS: every file it lists is here, with the sum it gives"

# The source archive, by the name and version that the .buildinfo gives.
buildinfo=("$release"/*.buildinfo)
[[ ${#buildinfo[@]} -eq 1 && -f ${buildinfo[0]} ]] ||
    die "$release must hold one .buildinfo, the record of the release's build"
field() {
    sed -n "s/^$1: //p" "${buildinfo[0]}"
}
name=$(field Source) version=$(field Version) maintainer=$(field Maintainer)
[[ -n $name && -n $version ]] || die "${buildinfo[0]} gives no Source or Version"
archive=$name-$version.tar.gz
[[ -f $release/$archive ]] || die "$release holds no source archive $archive, which its .buildinfo names"

# The release made again from the source archive alone, with its own time and
# maintainer, whatever this environment says.
rm -rf "$work"
mkdir -p "$work"
rebuilt=$work/$name-$version log=$work/release.log
: >"$log"
if ! said=$(tar -xzf "$release/$archive" -C "$work" 2>&1); then
    problems+=("$archive: cannot be unpacked, so nothing was made again from it; tar says: $said")
elif echo "Making the release again from $archive, in $rebuilt; its log is $log" &&
    ! (unset SOURCE_DATE_EPOCH && "$rebuilt/release/release.sh" ${maintainer:+--maintainer="$maintainer"}) >"$log" 2>&1; then
    # The first error, by the words of the scripts, CMake, the compilers and Ninja.
    first=$(grep -m1 -n -E '^(release|package|notices)\.sh: |^CMake Error|error:|^FAILED:|^No release' "$log" | cut -d: -f1)
    problems+=("$archive: no release could be made from it; the first error, in $log:"
        "$(sed -n "${first:-1},$((${first:-1} + 9))p" "$log" | sed 's/^/  /')")
else
    declare -A made=()
    while IFS= read -r made_name; do
        made[$made_name]=1
    done < <(cd "$rebuilt/dist" && find . -type f ! -name SHA256SUMS ! -name SHA256SUMS.asc -printf '%P\n')
    for made_name in "${!made[@]}"; do
        [[ -n ${listed[$made_name]:-} ]] || problems+=("$made_name: made again, and not listed in SHA256SUMS")
    done
    differs=0
    while IFS= read -r listed_name; do
        if [[ -z ${made[$listed_name]:-} ]]; then
            problems+=("$listed_name: listed in SHA256SUMS, and not made again")
        elif [[ ! -f $release/$listed_name ]]; then
            continue
        elif cmp -s "$release/$listed_name" "$rebuilt/dist/$listed_name"; then
            echo "$listed_name: the same bytes, made again"
        else
            problems+=("$listed_name: differs from the one made again")
            differs=1
        fi
    done < <(printf '%s\n' "${!listed[@]}" | sort)
fi

# The tools that may tell why bytes differ: the packages the .buildinfo records
# at another version than this machine has.
# A package is recorded with its architecture where that is neither "all" nor
# the build's own.
declare -A installed=()
while read -r package status version; do
    [[ $status != installed ]] || installed[$package]=$version
done < <(dpkg-query --show --showformat='${Package}:${Architecture} ${db:Status-Status} ${Version}\n')
build_architecture=$(field Build-Architecture)
others=()
while IFS= read -r line; do
    [[ $line =~ ^\ ([a-z0-9][a-z0-9+.-]+)(:[a-z0-9-]+)?\ \(=\ ([^\)]+)\),?$ ]] || continue
    package=${BASH_REMATCH[1]}${BASH_REMATCH[2]} recorded=${BASH_REMATCH[3]}
    here=${installed[$package]:-${installed[$package:$build_architecture]:-${installed[$package:all]:-}}}
    [[ $here == "$recorded" ]] || others+=("$package: $recorded in the release, ${here:-not installed} here")
done < <(sed -n '/^Installed-Build-Depends:/,/^[^ ]/p' "${buildinfo[0]}")
if ((${#others[@]})); then
    echo "The release was built with other versions of these Debian packages than this machine has:"
    printf '  %s\n' "${others[@]}"
elif ((${differs:-0})); then
    problems+=("Every Debian package that the .buildinfo records is here at its version, so the difference comes from elsewhere")
fi

if [[ -f $release/SHA256SUMS.asc ]]; then
    echo "Not checked: SHA256SUMS.asc, the publisher's signature, which needs their key: gpgv --keyring ./publisher.gpg SHA256SUMS.asc SHA256SUMS"
else
    echo "Not checked: who made the release, since it holds no signature, SHA256SUMS.asc"
fi
((${#problems[@]} == 0)) || die "The release in $release does not verify:" "${problems[@]}"
echo "The release in $release verifies: every file is the one its source archive makes"
