#!/bin/bash
# Verifies a release, as RELEASING.md says: run by whoever checks one, as any
# user, from a clone or an unpacked source archive, and by the cases:
#
#   release/verify.sh [--work=<folder>] [--key=<key file>...] [--signatures=<count>] [--attest=<key>] <release-folder>
#
# It reads only its copy of the release and runs nothing of it: the build is
# given the archive that verify made, or checked against this tree, alone.
set -euo pipefail
shopt -s inherit_errexit
source "${BASH_SOURCE[0]%/*}/debian.bash"
source "${BASH_SOURCE[0]%/*}/sealed.bash"
name_failures

work=$release_root/build/verify keys=() signatures=1 attest=''
while [[ ${1:-} =~ ^--(work|key|signatures|attest)=(.*)$ ]]; do
    [[ ${BASH_REMATCH[1]} == key ]] && keys+=("${BASH_REMATCH[2]}") || printf -v "${BASH_REMATCH[1]}" '%s' "${BASH_REMATCH[2]}"
    shift
done
[[ $# -eq 1 && $1 != -* && -n $work && $signatures =~ ^[1-9][0-9]*$ && ($signatures == 1 || ${#keys[@]} -gt 0) ]] ||
    die "usage: $0 [--work=<folder>] [--key=<key file>...] [--signatures=<count>] [--attest=<key>] <release-folder>"
release=$(realpath -m -- "$1") work=$(realpath -m -- "$work")
check_needs "Verifying a release" build release ${attest:+sign}
# An attestation is the verifier's own signature of what they rebuilt, dated now;
# a key that cannot sign is found before anything is built.
attest_with() { { gpg --batch --no-tty --yes --local-user "$attest" --armor --detach-sign "$@" >/dev/null; } 2>&1; }
[[ -z $attest ]] || said=$(attest_with --output - /dev/null) ||
    die "The key $attest cannot sign, so nothing would be attested (tried before the release is built, so nothing was); gpg says:" "$said"
[[ $release/ != "$work"/* ]] || die "The release $release is in the work folder $work: name another work folder"
[[ $work/ != "$release"/* ]] ||
    die "The work folder $work is in the release $release, which a verify leaves as it is: name another work folder"
[[ -d $release ]] || die "The release $release is no folder"
take_work_folder "$work"
log=$work/release.log cause=''
fails() { die "The release in $release does not verify, and nothing of it was run:" "$@" ${cause:+"$cause"}; }

# Copied without following a link or reading a pipe or device.
cp -R --no-preserve=all -- "$release" "$work/release"
copy=$work/release
odd=$(cd "$copy" && find . -mindepth 1 -name '*[[:cntrl:]]*' -printf '%P\0' | xargs -0r printf '  %q\n')
[[ -z $odd ]] || fails "Names with a control character, which a release does not hold, shown escaped:" "$odd"
odd=$(cd "$copy" && find . -mindepth 1 ! -type f -printf '  %P\n' | sort)
[[ -z $odd ]] || fails "Entries that are no regular file, which a release does not hold:" "$odd"
[[ -f $copy/SHA256SUMS ]] || fails "$release holds no SHA256SUMS: is it a release?"

if ((${#keys[@]})); then
    printf -v named '%s, ' "${keys[@]}" && named=${named%, } keyrings=()
    [[ -f $copy/SHA256SUMS.asc ]] ||
        die "$release holds no signature, SHA256SUMS.asc, so nothing shows that a holder of $named made it"
    for key in "${keys[@]}"; do
        [[ -f $key ]] || die "The key $key is no file" && keyrings+=(--keyring "$key")
    done
    command -v sqv >/dev/null ||
        die "Checking the signature needs sqv, which is not in the system's folders ($system_path)." "$advice"
    # sqv prints the fingerprint of each key that made a good signature on
    # standard output, and counts a key once; its warnings, of other
    # signatures say, go to the log.
    status=0
    signers=$(sqv --signatures "$signatures" "${keyrings[@]}" "$copy/SHA256SUMS.asc" "$copy/SHA256SUMS" \
        2>"$work/signature.log" | sort -u) || status=$?
    said=$(<"$work/signature.log") count=$(grep -cxE '[0-9A-F]{40}' <<<"$signers") || true # none is told below
    [[ $status -eq 0 && $count -ge $signatures && $count -eq $(wc -l <<<"$signers") ]] ||
        fails "SHA256SUMS.asc holds good signatures of SHA256SUMS by ${count:-0} of the keys in $named, and needs them by $signatures; sqv says:" \
            "$signers" "$said"
    echo "SHA256SUMS.asc: a good signature of SHA256SUMS by each of these keys, of $named: ${signers//$'\n'/, }"
elif [[ -f $copy/SHA256SUMS.asc ]]; then
    echo "Not checked: SHA256SUMS.asc, the publisher's signature; give their key with --key=<file> to check it"
else
    echo "Not checked: who made the release, since it holds no signature, SHA256SUMS.asc"
fi

unread=$(grep -nvE '^[0-9a-f]{64}  [A-Za-z0-9][A-Za-z0-9._+~-]*$' "$copy/SHA256SUMS") || true # every line read
[[ -z $unread ]] || fails "SHA256SUMS: lines that are not a sum and a file's name, by number:" "$unread"
listed=$(cut -c67- "$copy/SHA256SUMS" | sort)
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
[[ $name =~ ^[a-z0-9][a-z0-9.+-]+$ && $version =~ ^[0-9][A-Za-z0-9.+~-]*$ && $time =~ ^[0-9]+$ ]] ||
    fails "$buildinfo gives no Source, Version or SOURCE_DATE_EPOCH of the forms Debian's and a release's are"
# Each of its Checksums fields: a line a file, with its sum and size, for every
# other file of the release.
others=$(grep -vxF "$buildinfo" <<<"$listed")
for field in Md5:md5sum Sha1:sha1sum Sha256:sha256sum; do
    recorded=$(control_field "$record" "Checksums-${field%:*}") || recorded=''
    made=$(cd "$copy" && while IFS= read -r file; do
        sum=$(${field#*:} <"$file") size=$(stat -c %s -- "$file")
        echo "${sum%% *} $size $file"
    done <<<"$others")
    odd=$(lines_not_in "$recorded" "$made")
    [[ -z $odd ]] || fails "$buildinfo's Checksums-${field%:*} records what no file of the release is:" "$odd"
    odd=$(lines_not_in "$made" "$recorded")
    [[ -z $odd ]] || fails "$buildinfo's Checksums-${field%:*} records no line for these files as the release holds them:" "$odd"
done
echo "$buildinfo: every other file of the release, with the sizes and sums it records"

archive=$name-$version.tar.gz
grep -qxF "$archive" <<<"$listed" || fails "SHA256SUMS lists no source archive $archive"
status=0
said=$(gzip -t -- "$copy/$archive" 2>&1) || status=$?
((status != 2)) || fails "$archive holds bytes after its compressed stream, which no archive of a commit does"
((status == 0)) || fails "$archive is no whole gzip stream; gzip says:" "$said"
# Why bytes may differ: another Debian release, the first number of base-files'.
made_on=$(control_field "$record" Installed-Build-Depends | sed -n 's/^base-files (= \([0-9]*\).*/\1/p') || made_on=
here_on=$(dpkg-query --show --showformat='${Version}' base-files 2>/dev/null) || true # said below
[[ $made_on == "${here_on%%.*}" ]] ||
    cause="The release was made on Debian $made_on, and this machine runs Debian ${here_on%%.*}: compare it in a Debian $made_on root holding the packages that $buildinfo records, as RELEASING.md says."
[[ -z $cause ]] || echo "$cause"

# The archive's code runs only once it is known to be code that the verifier
# holds: the checked-out commit's or one before it, or this tree's.
mkdir "$work/source" "$work/differences"
if [[ -e $release_root/.git ]]; then
    checked_out=$(git -C "$release_root" rev-parse --verify "HEAD^{commit}" 2>&1) ||
        die "git cannot read the clone $release_root, so nothing shows which commit you checked out; git says:" \
            "$checked_out" "Where git refuses a clone of another user's, verify in a clone that you made from the publisher's repository or, trusting that user, run: git config --global --add safe.directory $release_root"
    commit=$(gzip -dc "$copy/$archive" | { git get-tar-commit-id || true; cat >/dev/null; }) || commit=''
    [[ $commit =~ ^[0-9a-f]{40}$ ]] || fails "$archive names no commit that it was made from, so nothing vouches for its code"
    git -C "$release_root" merge-base --is-ancestor "$commit" "$checked_out" 2>/dev/null ||
        fails "$archive is of the commit $commit, which is neither the commit you checked out, $checked_out, nor one before it: only code you checked out, and read, is vouched for." \
            "Once you trust the release's commit, fetch it (git fetch <their repository> --tags), check it out (git checkout $commit), read it, and verify again."
    write_source_archive "$release_root" "$commit" "$name-$version/" "$work/source.tar.gz"
    cmp -s "$copy/$archive" "$work/source.tar.gz" || fails "$archive: differs from the one made again from commit $commit"
    echo "$archive: the same bytes, made again from commit $commit, which you checked out or is before it"
    tar -xzf "$work/source.tar.gz" -C "$work/source"
else
    # Every member as git archive makes this tree's: one top folder, and in it
    # folders, links and files, executable or not, with this tree's contents.
    cp "$copy/$archive" "$work/source.tar.gz"
    top=$name-$version
    expected=$(cd "$release_root" && find . -mindepth 1 \( -path ./build -o -path ./dist \) -prune -o \
        -type d -printf "drwxr-xr-x $top/%P/\n" -o -type l -printf "lrwxrwxrwx $top/%P -> %l\n" -o \
        -type f -perm -u+x -printf "-rwxr-xr-x $top/%P\n" -o -type f -printf "-rw-r--r-- $top/%P\n" -o -printf "? $top/%P\n")
    expected=$(printf 'drwxr-xr-x %s/\n%s\n' "$top" "$expected" | sort)
    members=$(tar -tvzf "$work/source.tar.gz" --numeric-owner --quoting-style=escape |
        sed -E 's/^([^ ]+) +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ /\1 /' | sort)
    odd=$(lines_not_in "$members" "$expected")
    [[ -z $odd ]] || fails "$archive holds what this tree does not, by name, type and mode, so its code is not the one here:" "$odd"
    odd=$(lines_not_in "$expected" "$members")
    [[ -z $odd ]] || fails "$archive lacks what this tree holds, by name, type and mode, so its code is not the one here:" "$odd"
    tar -xzf "$work/source.tar.gz" -C "$work/source"
    status=0
    said=$(diff -rq --no-dereference --exclude=build --exclude=dist "$release_root" "$work/source/$top") || status=$?
    ((status < 2)) || die "diff cannot compare $archive with $release_root:" "$said"
    [[ -z $said ]] || fails "$archive does not hold exactly this tree's files, so its code is not the one here:" "$said"
    echo "$archive: holds exactly this tree, every member's name, type, mode and content"
fi

# Built again by the archive's own code, which is the verifier's, with the
# maintainer, the supplier its bill names, which build.sh checks.
maintainer=$(jq -r '.metadata.supplier | if .contact then "\(.name) <\(.contact[0].email)>" else .name end' \
    "$copy/$name-$version.cdx.json") || fails "$name-$version.cdx.json names no supplier, the maintainer of its .debs"
echo "Building the release again from $archive, in $work/source/$name-$version; the log is $log"
if ! (cd "$work/source/$name-$version" && SOURCE_DATE_EPOCH=$time release/build.sh \
    --name="$name" --version="$version" --maintainer="$maintainer" "$work/source.tar.gz" "$work/dist") >"$log" 2>&1; then
    log_end=$(tail -n 10 "$log" | sed 's/^/  /')
    die "The release in $release does not verify: it could not be built again; the end of $log:" "$log_end" \
        ${cause:+"$cause"} ${attest:+"So nothing was attested."}
fi

# Where a file differs from the one made again: diffoscope's report, kept.
where_it_differs() {
    local report=$work/differences/$1.txt
    command -v diffoscope >/dev/null || return 0
    diffoscope --text "$report" "$copy/$1" "$work/dist/$1" >/dev/null 2>&1 || (($? == 1)) || return 0
    printf '; diffoscope says where, in %s, which begins:\n' "$report" && head -n 12 "$report" | escaped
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
            "$copy/$file" "$work/dist/$file" >"$work/record.diff" || true # they differ
        echo "$file: this machine's record differs, which decides nothing, in these lines of $work/record.diff:"
        # Its sums, checked against the files above, would crowd out why.
        { grep -v ' [0-9a-f]\{32,\} [0-9]* ' "$work/record.diff" || true; } | head -n 20 | escaped # sums alone show nothing
    else
        said=$(where_it_differs "$file")
        # The bill of materials, which sums the packages, counts only where they agree.
        [[ $file != *.cdx.json ]] || { records+=("$file: differs from the one made again$said") && continue; }
        problems+=("$file: differs from the one built again$said")
    fi
done
((${#problems[@]})) || problems+=(${records[@]+"${records[@]}"})

((${#problems[@]} == 0)) ||
    die "The release in $release does not verify:" "${problems[@]}" ${cause:+"$cause"} ${attest:+"So nothing was attested."}
echo "The release in $release verifies: every package, the source archive and the bill of materials are the ones its source archive makes"
[[ -n $attest ]] || exit 0
said=$(attest_with --output "$work/attestation.asc" "$copy/SHA256SUMS") || die "The key $attest cannot sign; gpg says:" "$said"
fingerprint=$(gpg --batch --with-colons --list-secret-keys "$attest" | awk -F: '$1 == "fpr" { print $10; exit }')
echo "Attested: $work/attestation.asc signs its SHA256SUMS, by the key $fingerprint; the publisher adds it to SHA256SUMS.asc as RELEASING.md says"
