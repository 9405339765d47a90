#!/usr/bin/env bash
# Verifies a release: checks the publisher's signature when given their key,
# checks each file against SHA256SUMS, then builds every package again from the
# source archive alone and compares them, byte for byte. Run from anywhere: from
# a clone, or from an unpacked source archive with no git.
#
#   release/verify.sh [--work=<folder>] [--key=<publisher's key file>] <release-folder>
#
# The rebuild is made afresh in the work folder, build/verify of this tree unless
# named. Where this tree is a clone that holds the release's commit, the source
# archive is made again from it and compared too. The .buildinfo is the
# publisher's record of their machine: its sums are checked, and it names the
# Debian packages the release was built with, those at other versions here
# first, which may make other bytes. Its status is 0 only when every file
# matches.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=release/packages.bash
source "$(dirname "${BASH_SOURCE[0]}")/packages.bash"
name_failures
export LC_ALL=C
unset LANGUAGE

work=$release_root/build/verify key=''
while [[ ${1:-} == --* ]]; do
    case $1 in
    --work=*) work=${1#*=} ;;
    --key=*) key=${1#*=} ;;
    *) break ;;
    esac
    shift
done
if (($# != 1)) || [[ $1 == -* || -z $work ]]; then
    die "usage: $0 [--work=<folder>] [--key=<publisher's key file>] <release-folder>"
fi
release=$(realpath -m -- "$1")
work=$(realpath -m -- "$work")
# The work folder is made afresh; one that holds the release, or other files than
# a verify's work, is not this script's to delete.
[[ $release/ != "$work"/* ]] ||
    die "The release in $release is in the work folder $work, which a verify deletes: name another work folder"
[[ ! -e $work || -d $work ]] || die "The work folder $work is a file, not a folder"
if [[ -d $work && ! -e $work/release.log ]]; then
    held=$(find "$work" -mindepth 1 -maxdepth 1 -print -quit)
    [[ -z $held ]] ||
        die "$work holds files but no release.log, and a verify works in a folder made afresh: name an empty or new folder, or one an earlier verify worked in"
fi
[[ -f $release/SHA256SUMS ]] || die "$release holds no SHA256SUMS: is it a release?"
problems=()

if [[ -n $key ]]; then
    [[ -f $release/SHA256SUMS.asc ]] ||
        die "$release holds no signature, SHA256SUMS.asc, so nothing shows that the holder of $key made it"
    [[ -f $key ]] || die "The publisher's key $key is no file"
    command -v gpgv >/dev/null || die "Checking the signature needs gpgv, which cannot be found (Debian: apt-get satisfy \"\$(release/depends.sh release)\")"
    keyring=$(realpath -- "$key")
    said=$(gpgv --keyring "$keyring" "$release/SHA256SUMS.asc" "$release/SHA256SUMS" 2>&1) ||
        die "SHA256SUMS.asc is not a good signature of SHA256SUMS by the key in $key; gpgv says:" "$said"
    echo "SHA256SUMS.asc: a good signature of SHA256SUMS by the key in $key"
fi

# The files SHA256SUMS lists, each checked against its sum there.
declare -A listed=() intact=()
sums=$(<"$release/SHA256SUMS")
while IFS= read -r line; do
    if [[ ! $line =~ ^([0-9a-f]{64})\ \ ([^/]+)$ ]]; then
        problems+=("SHA256SUMS: cannot read the line: $line")
        continue
    fi
    name=${BASH_REMATCH[2]} listed_sum=${BASH_REMATCH[1]}
    listed[$name]=1
    if [[ ! -f $release/$name ]]; then
        problems+=("$name: listed in SHA256SUMS, missing from the release")
        continue
    fi
    sum=$(sha256sum <"$release/$name")
    if [[ ${sum%% *} == "$listed_sum" ]]; then
        intact[$name]=1
    else
        problems+=("$name: changed since the release: its SHA-256 sum is not the one SHA256SUMS gives")
    fi
done <<<"$sums"
((${#problems[@]})) || echo "SHA256SUMS: every file it lists is here, with the sum it gives"

# The source archive and the release's time, as the .buildinfo gives them.
buildinfo=("$release"/*.buildinfo)
[[ ${#buildinfo[@]} -eq 1 && -f ${buildinfo[0]} ]] ||
    die "$release must hold one .buildinfo, the record of the release's build"
record=$(<"${buildinfo[0]}")
field() {
    sed -n "s/^$1: //p" <<<"$record"
}
name=$(field Source)
version=$(field Version)
time=$(sed -n 's/^ SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p' <<<"$record")
[[ -n $name && -n $version && -n $time ]] || die "${buildinfo[0]} gives no Source, Version or SOURCE_DATE_EPOCH"
archive=$name-$version.tar.gz
[[ -n ${intact[$archive]:-} ]] || die "The release in $release does not verify:" "${problems[@]}" \
    "Nothing was built again, since the source archive $archive is not the one SHA256SUMS gives"

rm -rf "$work"
mkdir -p "$work"
rebuilt=$work/$name-$version log=$work/release.log
: >"$log"
tar -xzf "$release/$archive" -C "$work"
read_project "$rebuilt"
# git reads the commit from the archive's header; the rest is read through, so
# that gzip ends well.
commit=$(gzip -dc "$release/$archive" | { git get-tar-commit-id 2>/dev/null || true; cat >/dev/null; })
if [[ -n $commit && -e $release_root/.git ]] && git -C "$release_root" cat-file -e "$commit^{commit}" 2>/dev/null; then
    write_source_archive "$release_root" "$commit" "$work/$archive"
    if cmp -s "$release/$archive" "$work/$archive"; then
        echo "$archive: the same bytes, made again from commit $commit"
    else
        problems+=("$archive: differs from the one made again from commit $commit")
    fi
else
    echo "$archive: checked against its sum only, since this tree is no clone that holds ${commit:-its commit}"
fi

# Each package built again from the source archive alone, at the release's time,
# with the maintainer the released .deb names, by the archive's own lists, not
# this tree's, which may be another commit's.
echo "Building the packages again from $archive, in $rebuilt; the log is $log"
release_list=$rebuilt/cmake/release-packages.txt depends_list=$rebuilt/cmake/depends.control
read_release_packages "$version"
for i in "${!presets[@]}"; do
    maintainer=
    if [[ ${kinds[i]} == deb && -n ${intact[${names[i]}]:-} ]]; then
        maintainer=$(dpkg-deb --field "$release/${names[i]}" Maintainer)
        [[ $maintainer != "$unnamed_maintainer" ]] || maintainer=
    fi
    if ! (export SOURCE_DATE_EPOCH=$time && cd "$rebuilt" &&
        release/package.sh ${maintainer:+--maintainer="$maintainer"} "${presets[i]}") >>"$log" 2>&1; then
        log_end=$(tail -n 10 "$log" | sed 's/^/  /')
        problems+=("${names[i]}: could not be built again; the end of $log:" "$log_end")
        break
    fi
    if [[ -z ${listed[${names[i]}]:-} ]]; then
        problems+=("${names[i]}: built again, and not listed in SHA256SUMS")
    elif [[ ! -f $release/${names[i]} ]]; then
        continue
    elif cmp -s "$release/${names[i]}" "$rebuilt/build/${presets[i]}/${names[i]}"; then
        echo "${names[i]}: the same bytes, built again"
    else
        problems+=("${names[i]}: differs from the one built again")
    fi
done

for listed_name in "${!listed[@]}"; do
    case $listed_name in
    "$archive" | "${buildinfo[0]##*/}" | "$name-$version.cdx.json") ;;
    *) [[ " ${names[*]} " == *" $listed_name "* ]] || problems+=("$listed_name: listed in SHA256SUMS, and no package of the release") ;;
    esac
done

# Why bytes may differ: another Debian release, or other versions of the
# packages the release was built with, those it declares first.
declare -A here=()
shown=$(dpkg-query --show --showformat='${Package}:${Architecture} ${db:Status-Status} ${Version}\n')
while read -r package status package_version; do
    [[ $status != installed ]] || here[$package]=$package_version
done <<<"$shown"
build_architecture=$(field Build-Architecture)
declared=" $(depends_of build release | sed -E 's/ *\([^)]*\)//g; s/:[a-z0-9-]+//g; s/,//g') "
first=() others=()
recorded=$(sed -n '/^Installed-Build-Depends:/,/^[^ ]/p' <<<"$record")
while IFS= read -r line; do
    [[ $line =~ ^\ ([a-z0-9][a-z0-9+.-]+)(:[a-z0-9-]+)?\ \(=\ ([^\)]+)\),?$ ]] || continue
    package=${BASH_REMATCH[1]} named=${BASH_REMATCH[1]}${BASH_REMATCH[2]} recorded_version=${BASH_REMATCH[3]}
    qualified=$named
    [[ -n ${BASH_REMATCH[2]} ]] || qualified+=:$build_architecture
    installed=${here[$qualified]:-${here[$package:all]:-}}
    [[ $package != base-files ]] || made_on=${recorded_version%%.*} here_on=${installed%%.*}
    [[ $installed != "$recorded_version" ]] || continue
    difference="$named: $recorded_version in the release, ${installed:-not installed} here"
    if [[ $declared == *" $package "* ]]; then first+=("$difference"); else others+=("$difference"); fi
done <<<"$recorded"
# base-files' version begins with its Debian release's number.
if [[ -n ${made_on:-} && $made_on != "${here_on:-}" ]]; then
    echo "The release was made on Debian $made_on, and this machine runs Debian ${here_on:-of no known release}: compare it in a Debian $made_on root holding the packages that ${buildinfo[0]##*/} records."
fi
if ((${#first[@]} + ${#others[@]})); then
    echo "The release was built with other versions of these Debian packages than this machine has:"
    printf '  %s\n' ${first[@]+"${first[@]}"}
    ((${#others[@]} == 0)) || echo "  and ${#others[@]} other packages that those need in turn"
fi

if [[ -z $key ]]; then
    if [[ -f $release/SHA256SUMS.asc ]]; then
        echo "Not checked: SHA256SUMS.asc, the publisher's signature; give their key with --key=<file> to check it"
    else
        echo "Not checked: who made the release, since it holds no signature, SHA256SUMS.asc"
    fi
fi
((${#problems[@]} == 0)) || die "The release in $release does not verify:" "${problems[@]}"
echo "The release in $release verifies: every package is the one its source archive makes"
