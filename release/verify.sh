#!/usr/bin/env bash
# Verifies a release, as any user: checks it whole before it runs any of it,
# then builds it again from its source archive and compares every file, byte for
# byte. Run from a clone, or from an unpacked source archive with no git:
#
#   release/verify.sh [--work=<folder>] [--key=<publisher's key file>] <release-folder>
#
# The checks, in order, each stopping it: the signature, by the given key alone;
# every file against SHA256SUMS, which must list all but the signature; the
# .buildinfo's sums against the other files; the source archive against the one
# made again from the commit its header names, where this tree is a clone that
# holds it. Then the archive's release/build.sh builds the release again, in the
# work folder (build/verify unless named), made afresh. Its status is 0 only
# when every file is made again the same.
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
release=$(realpath -m -- "$1") work=$(realpath -m -- "$work")
advice="Install what it needs with: $(install_advice build release)"
command -v dpkg-checkbuilddeps >/dev/null || die "Verifying a release needs dpkg-checkbuilddeps, which cannot be found." \
    "$advice"
needed=$(depends_of build release)
said=$(dpkg-checkbuilddeps -d "$needed" /dev/null 2>&1) ||
    die "Verifying a release needs Debian packages that are not installed; dpkg-checkbuilddeps says:" "$said" "$advice"
# A folder that holds the release, or other files than a verify's, is not this
# script's to delete.
[[ $release/ != "$work"/* ]] ||
    die "The release in $release is in the work folder $work, which a verify deletes: name another work folder"
[[ ! -e $work || -d $work ]] || die "The work folder $work is a file, not a folder"
if [[ -d $work && ! -e $work/release.log ]]; then
    held=$(find "$work" -mindepth 1 -maxdepth 1 -print -quit)
    [[ -z $held ]] ||
        die "$work holds files but no release.log, and a verify works in a folder made afresh: name an empty or new folder, or one an earlier verify worked in"
fi
[[ -f $release/SHA256SUMS ]] || die "$release holds no SHA256SUMS: is it a release?"
rm -rf "$work"
mkdir -p "$work"
log=$work/release.log cause=''
: >"$log"
fails() {
    die "The release in $release does not verify, and nothing of it was run:" "$@" ${cause:+"$cause"}
}

# gpgv gets a home of its own, so that no key but the given one counts.
if [[ -n $key ]]; then
    [[ -f $release/SHA256SUMS.asc ]] ||
        die "$release holds no signature, SHA256SUMS.asc, so nothing shows that the holder of $key made it"
    [[ -f $key ]] || die "The publisher's key $key is no file"
    command -v gpgv >/dev/null || die "Checking the signature needs gpgv, which cannot be found." "$advice"
    mkdir -m 700 "$work/gnupg"
    keyring=$(realpath -- "$key")
    said=$(gpgv --homedir "$work/gnupg" --keyring "$keyring" "$release/SHA256SUMS.asc" "$release/SHA256SUMS" 2>&1) ||
        die "SHA256SUMS.asc is not a good signature of SHA256SUMS by the key in $key; gpgv says:" "$said"
    echo "SHA256SUMS.asc: a good signature of SHA256SUMS by the key in $key"
elif [[ -f $release/SHA256SUMS.asc ]]; then
    echo "Not checked: SHA256SUMS.asc, the publisher's signature; give their key with --key=<file> to check it"
else
    echo "Not checked: who made the release, since it holds no signature, SHA256SUMS.asc"
fi

sums=$(<"$release/SHA256SUMS")
unread=$(grep -vE '^[0-9a-f]{64}  [A-Za-z0-9][A-Za-z0-9._+~-]*$' <<<"$sums") || true # every line read
[[ -z $unread ]] || fails "SHA256SUMS: lines that are not a sum and a file's name:" "$unread"
said=$(cd "$release" && sha256sum --check --strict --quiet SHA256SUMS 2>&1) ||
    fails "Files that are not the ones SHA256SUMS gives; sha256sum --check says:" "$said"
listed=$(cut -c67- <<<"$sums" | sort)
declare -A is_listed=([SHA256SUMS]=1 [SHA256SUMS.asc]=1)
for file in $listed; do is_listed[$file]=1; done
held=$(cd "$release" && find . -mindepth 1 -printf '%P\n')
unlisted=()
while IFS= read -r file; do
    [[ -n ${is_listed[$file]:-} ]] || unlisted+=("  $file")
done <<<"$held"
((${#unlisted[@]} == 0)) || fails "Files that SHA256SUMS does not list, which a release does not hold:" "${unlisted[@]}"
echo "SHA256SUMS: the release holds every file it lists, with the sum it gives, and no other"

buildinfo=$(grep -E '\.buildinfo$' <<<"$listed") || true # none is told below
[[ $buildinfo =~ ^[^$'\n']+$ ]] || fails "SHA256SUMS must list one .buildinfo, the record of the release's build"
record=$(<"$release/$buildinfo")
name=$(sed -n 's/^Source: //p' <<<"$record") version=$(sed -n 's/^Version: //p' <<<"$record")
time=$(sed -n 's/^ SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p' <<<"$record")
[[ -n $name && -n $version && -n $time ]] || fails "$buildinfo gives no Source, Version or SOURCE_DATE_EPOCH"
recorded=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\)$/\1  \2/p' <<<"$record")
others=$(grep -vxF "$buildinfo" <<<"$listed") recorded_names=$(cut -c67- <<<"$recorded" | sort)
[[ $recorded_names == "$others" ]] || fails "$buildinfo records the sums of other files than the release holds:" \
    "$recorded_names"
said=$(cd "$release" && sha256sum --check --strict --quiet - <<<"$recorded" 2>&1) ||
    fails "Files that are not the ones $buildinfo records; sha256sum --check says:" "$said"
echo "$buildinfo: every other file of the release, with the sum it records"

archive=$name-$version.tar.gz
[[ -n ${is_listed[$archive]:-} ]] || fails "SHA256SUMS lists no source archive $archive"

# Why bytes may differ: another Debian release (base-files' version begins with
# its number), or other versions of the recorded packages, the declared first.
made_on=$(sed -n 's/^ base-files (= \([0-9]*\).*/\1/p' <<<"$record")
here_on=$(dpkg-query --show --showformat='${Version}' base-files 2>/dev/null) || true # said below
[[ $made_on == "${here_on%%.*}" ]] ||
    cause="The release was made on Debian $made_on, and this machine runs Debian ${here_on%%.*}: compare it in a Debian $made_on root holding the packages that $buildinfo records, as RELEASING.md says."
[[ -z $cause ]] || echo "$cause"
depends_list=$work/depends.control
tar -xzOf "$release/$archive" "$name-$version/cmake/depends.control" >"$depends_list"
declared=$(depends_of build release | tr ',' '\n' | sed -E 's/^ *([^ :(]+).*/\1/; s/[+.]/\\&/g' | sort -u)
recorded=$(sed -n '/^Installed-Build-Depends:/,/^[^ ]/s/^ \(.*[^,]\),*$/\1/p' <<<"$record")
pattern="^(${declared//$'\n'/|})(:[a-z0-9-]+)? "
first=$(grep -E "$pattern" <<<"$recorded" | paste -sd,) || true # none is no error
others=$(grep -vE "$pattern" <<<"$recorded" | paste -sd,) || true
if ! said=$(dpkg-checkbuilddeps -d "$first" /dev/null 2>&1); then
    echo "The release was built with other versions of the Debian packages it declares than this machine has:"
    echo "  $said"
fi
dpkg-checkbuilddeps -d "$others" /dev/null >/dev/null 2>&1 ||
    echo "Other Debian packages that the build needed in turn are at other versions here than $buildinfo records."

commit=$(gzip -dc "$release/$archive" | { git get-tar-commit-id 2>/dev/null || true; cat >/dev/null; })
if [[ -n $commit && -e $release_root/.git ]] && git -C "$release_root" cat-file -e "$commit^{commit}" 2>/dev/null; then
    write_source_archive "$release_root" "$commit" "$name-$version/" "$work/$archive"
    cmp -s "$release/$archive" "$work/$archive" || fails "$archive: differs from the one made again from commit $commit"
    echo "$archive: the same bytes, made again from commit $commit"
else
    echo "$archive: checked against its sums only, since this tree is no clone that holds ${commit:-its commit}"
fi

# Built again by the archive's own code, with the maintainer its .debs name.
tar -xzf "$release/$archive" -C "$work"
maintainer=''
for file in $listed; do
    [[ $file != *.deb ]] || maintainer=$(dpkg-deb --field "$release/$file" Maintainer)
done
echo "Building the release again from $archive, in $work/$name-$version; the log is $log"
if ! (cd "$work/$name-$version" && SOURCE_DATE_EPOCH=$time release/build.sh ${maintainer:+--maintainer="$maintainer"} \
    "$release/$archive" "$work/dist") >>"$log" 2>&1; then
    log_end=$(tail -n 10 "$log" | sed 's/^/  /')
    die "The release in $release does not verify: it could not be built again; the end of $log:" "$log_end" \
        ${cause:+"$cause"}
fi

# The records, which hold the packages' sums, are told apart only where the
# packages are the same.
problems=() records=()
made=$(cd "$work/dist" && find . -type f -printf '%P\n')
for file in $made; do
    [[ -n ${is_listed[$file]:-} ]] || problems+=("$file: built again, and not listed in SHA256SUMS")
done
for file in $listed; do
    if [[ ! -f $work/dist/$file ]]; then
        problems+=("$file: listed in SHA256SUMS, and not made from the source archive")
    elif cmp -s "$release/$file" "$work/dist/$file"; then
        echo "$file: the same bytes, made again"
    elif [[ $file == "$buildinfo" || $file == *.cdx.json ]]; then
        lines=$(diff "$release/$file" "$work/dist/$file") || true # they differ
        lines=$(head -n 20 <<<"$lines")
        records+=("$file: differs from the one made again, in these lines:" "$lines")
    else
        problems+=("$file: differs from the one built again")
    fi
done
((${#problems[@]})) || problems+=(${records[@]+"${records[@]}"})

((${#problems[@]} == 0)) || die "The release in $release does not verify:" "${problems[@]}" ${cause:+"$cause"}
echo "The release in $release verifies: every file is the one its source archive makes"
