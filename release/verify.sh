#!/usr/bin/env bash
# Verifies a release, as RELEASING.md says: run by whoever checks one, as any
# user, from a clone or an unpacked source archive, and by the cases:
#
#   release/verify.sh [--work=<folder>] [--key=<publisher's key file>] <release-folder>
#
# It reads only its copy of the release, and runs nothing of it before each
# check has passed; then the archive's own release/build.sh builds it again.
set -euo pipefail
shopt -s inherit_errexit
source "$(dirname "${BASH_SOURCE[0]}")/debian.bash"
source "$(dirname "${BASH_SOURCE[0]}")/sealed.bash"
name_failures

work=$release_root/build/verify key=''
while [[ ${1:-} =~ ^--(work|key)=(.*)$ ]]; do printf -v "${BASH_REMATCH[1]}" '%s' "${BASH_REMATCH[2]}" && shift; done
[[ $# -eq 1 && $1 != -* && -n $work ]] ||
    die "usage: $0 [--work=<folder>] [--key=<publisher's key file>] <release-folder>"
release=$(realpath -m -- "$1") work=$(realpath -m -- "$work")
check_needs "Verifying a release" build release
[[ $release/ != "$work"/* ]] || die "The release $release is in the work folder $work: name another work folder"
[[ $work/ != "$release"/* ]] ||
    die "The work folder $work is in the release $release, which a verify leaves as it is: name another work folder"
[[ -d $release ]] || die "The release $release is no folder"
clear_work_folder "$work" release.log release source.tar.gz source dist record.diff differences
log=$work/release.log cause=''
fails() { die "The release in $release does not verify, and nothing of it was run:" "$@" ${cause:+"$cause"}; }

# Copied without following a link or reading a pipe or device.
cp -R --no-preserve=all -- "$release" "$work/release"
copy=$work/release
odd=$(cd "$copy" && find . -mindepth 1 ! -type f -printf '  %P\n' | sort)
[[ -z $odd ]] || fails "Entries that are no regular file, which a release does not hold:" "$odd"
[[ -f $copy/SHA256SUMS ]] || fails "$release holds no SHA256SUMS: is it a release?"

if [[ -n $key ]]; then
    [[ -f $copy/SHA256SUMS.asc ]] ||
        die "$release holds no signature, SHA256SUMS.asc, so nothing shows that the holder of $key made it"
    [[ -f $key ]] || die "The publisher's key $key is no file"
    command -v sqv >/dev/null ||
        die "Checking the signature needs sqv, which is not on PATH: install it, or put its folder on PATH." "$advice"
    # shellcheck disable=SC2015 # where it verifies, sqv prints the signing key's fingerprint alone
    signer=$(sqv --keyring "$key" "$copy/SHA256SUMS.asc" "$copy/SHA256SUMS" 2>&1) && [[ $signer =~ ^[0-9A-F]{40}$ ]] ||
        fails "SHA256SUMS.asc is not a good signature of SHA256SUMS by a key in $key; sqv says:" "$signer"
    echo "SHA256SUMS.asc: a good signature of SHA256SUMS by the key $signer, of $key"
elif [[ -f $copy/SHA256SUMS.asc ]]; then
    echo "Not checked: SHA256SUMS.asc, the publisher's signature; give their key with --key=<file> to check it"
else
    echo "Not checked: who made the release, since it holds no signature, SHA256SUMS.asc"
fi

sums=$(<"$copy/SHA256SUMS")
unread=$(grep -vE '^[0-9a-f]{64}  [A-Za-z0-9][A-Za-z0-9._+~-]*$' <<<"$sums") || true # every line read
[[ -z $unread ]] || fails "SHA256SUMS: lines that are not a sum and a file's name:" "$unread"
listed=$(cut -c67- <<<"$sums" | sort)
twice=$(uniq -d <<<"$listed")
[[ -z $twice ]] || fails "SHA256SUMS lists these files more than once:" "$twice"
said=$(cd "$copy" && sha256sum --check --strict --quiet SHA256SUMS 2>&1) ||
    fails "Files that are not the ones SHA256SUMS gives; sha256sum --check says:" "$said"
held=$(cd "$copy" && find . -mindepth 1 -printf '%P\n')
unlisted=$(lines_not_in "$held" "$listed"$'\nSHA256SUMS\nSHA256SUMS.asc')
[[ -z $unlisted ]] || fails "Files that SHA256SUMS does not list, which a release does not hold:" "$unlisted"
echo "SHA256SUMS: the release holds every file it lists, with the sum it gives, and no other"

buildinfo=$(grep -E '\.buildinfo$' <<<"$listed") || true # none is told below
[[ $buildinfo =~ ^[^$'\n']+$ ]] || fails "SHA256SUMS must list one .buildinfo, the record of the release's build"
record=$copy/$buildinfo name='' version=''
name=$(control_field "$record" Source) && version=$(control_field "$record" Version) &&
    environment=$(control_field "$record" Environment) || environment=''
time=$(sed -n 's/^SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p' <<<"$environment")
[[ -n $name && -n $version && -n $time ]] || fails "$buildinfo gives no Source, Version or SOURCE_DATE_EPOCH"
recorded=$(control_field "$record" Checksums-Sha256 | sed -n 's/^\([0-9a-f]\{64\}\) [0-9]* \(.*\)$/\1  \2/p') || recorded=''
others=$(grep -vxF "$buildinfo" <<<"$listed") recorded_names=$(cut -c67- <<<"$recorded" | sort)
odd=$(lines_not_in "$recorded_names" "$others")
[[ -z $odd ]] || fails "$buildinfo records the sums of files that the release does not hold:" "$odd"
odd=$(lines_not_in "$others" "$recorded_names")
[[ -z $odd ]] || fails "$buildinfo records no sum of these files of the release:" "$odd"
said=$(cd "$copy" && sha256sum --check --strict --quiet - <<<"$recorded" 2>&1) ||
    fails "Files that are not the ones $buildinfo records; sha256sum --check says:" "$said"
echo "$buildinfo: every other file of the release, with the sum it records"

archive=$name-$version.tar.gz
grep -qxF "$archive" <<<"$listed" || fails "SHA256SUMS lists no source archive $archive"
# Why bytes may differ: another Debian release, the first number of base-files'.
made_on=$(control_field "$record" Installed-Build-Depends | sed -n 's/^base-files (= \([0-9]*\).*/\1/p') || made_on=
here_on=$(dpkg-query --show --showformat='${Version}' base-files 2>/dev/null) || true # said below
[[ $made_on == "${here_on%%.*}" ]] ||
    cause="The release was made on Debian $made_on, and this machine runs Debian ${here_on%%.*}: compare it in a Debian $made_on root holding the packages that $buildinfo records, as RELEASING.md says."
[[ -z $cause ]] || echo "$cause"

# The archive's code runs only once it is known to be a commit's, or this tree.
mkdir "$work/source" "$work/differences"
if [[ -e $release_root/.git ]]; then
    commit=$(gzip -dc "$copy/$archive" | { git get-tar-commit-id || true; cat >/dev/null; }) || commit=''
    fetch="fetch the publisher's history into this clone (git fetch <their repository> --tags), then verify again"
    [[ $commit =~ ^[0-9a-f]{40}$ ]] || fails "$archive names no commit that it was made from: $fetch"
    git -C "$release_root" cat-file -e "$commit^{commit}" 2>/dev/null ||
        fails "$archive names the commit $commit, which this clone does not hold: $fetch"
    write_source_archive "$release_root" "$commit" "$name-$version/" "$work/source.tar.gz"
    cmp -s "$copy/$archive" "$work/source.tar.gz" || fails "$archive: differs from the one made again from commit $commit"
    tar -xzf "$copy/$archive" -C "$work/source"
    echo "$archive: the same bytes, made again from commit $commit"
else
    tar -xzf "$copy/$archive" -C "$work/source"
    status=0
    said=$(diff -rq --no-dereference "$release_root" "$work/source/$name-$version") || status=$?
    ((status < 2)) || die "diff cannot compare $archive with $release_root:" "$said"
    said=$(grep -vxF -e "Only in $release_root: build" -e "Only in $release_root: dist" <<<"$said") || true # none is same
    [[ -z $said ]] || fails "$archive does not hold exactly this tree's files, so its code is not the one here:" "$said"
    echo "$archive: holds exactly this tree's files"
fi

# Built again by the archive's own code, with the maintainer, the supplier its bill names.
maintainer=$(jq -r '.metadata.supplier | if .contact then "\(.name) <\(.contact[0].email)>" else .name end' \
    "$copy/$name-$version.cdx.json") || fails "$name-$version.cdx.json names no supplier, the maintainer of its .debs"
echo "Building the release again from $archive, in $work/source/$name-$version; the log is $log"
if ! (cd "$work/source/$name-$version" && SOURCE_DATE_EPOCH=$time release/build.sh \
    --name="$name" --version="$version" --maintainer="$maintainer" "$copy/$archive" "$work/dist") >"$log" 2>&1; then
    log_end=$(tail -n 10 "$log" | sed 's/^/  /')
    die "The release in $release does not verify: it could not be built again; the end of $log:" "$log_end" \
        ${cause:+"$cause"}
fi

# Where a file differs from the one made again: diffoscope's report, kept.
where_it_differs() {
    local report=$work/differences/$1.txt
    command -v diffoscope >/dev/null || return 0
    diffoscope --text "$report" "$copy/$1" "$work/dist/$1" >/dev/null 2>&1 || (($? == 1)) || return 0
    printf '; diffoscope says where, in %s, which begins:\n' "$report" && head -n 12 "$report"
}
problems=() records=()
made=$(cd "$work/dist" && find . -type f -printf '%P\n')
unlisted=$(lines_not_in "$made" "$listed")
[[ -z $unlisted ]] || problems+=("Built again, and not listed in SHA256SUMS:" "$unlisted")
for file in $listed; do
    if [[ ! -f $work/dist/$file ]]; then
        problems+=("$file: listed in SHA256SUMS, and not made from the source archive")
    elif cmp -s "$copy/$file" "$work/dist/$file"; then
        echo "$file: the same bytes, made again"
    elif [[ $file == "$buildinfo" ]]; then
        diff --unchanged-line-format= --old-line-format='  released:   %L' --new-line-format='  made here:  %L' \
            "$copy/$file" "$work/dist/$file" | grep -v ' [0-9a-f]\{32,\} [0-9]* ' >"$work/record.diff" || true # they differ
        [[ ! -s $work/record.diff ]] || { echo "$file: this machine's record differs, which decides nothing, in these lines of" \
            "$work/record.diff:" && head -n 20 "$work/record.diff"; }
    else
        said=$(where_it_differs "$file")
        # The bill of materials, which sums the packages, counts only where they agree.
        [[ $file != *.cdx.json ]] || { records+=("$file: differs from the one made again$said") && continue; }
        problems+=("$file: differs from the one built again$said")
    fi
done
((${#problems[@]})) || problems+=(${records[@]+"${records[@]}"})

((${#problems[@]} == 0)) || die "The release in $release does not verify:" "${problems[@]}" ${cause:+"$cause"}
echo "The release in $release verifies: every package, the source archive and the bill of materials are the ones its source archive makes"
