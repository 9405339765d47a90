#!/bin/bash
# Makes a release of this checkout's last commit in dist/, as RELEASING.md
# says: run by the publisher, from anywhere, and by the cases:
#
#   release/release.sh [--replace-dist] [--maintainer='Name <address>'] [--signing-key=<fingerprint>]
#
# It builds in the commit's source archive, unpacked, with the archive's own
# release/build.sh, as verify.sh does, and deletes nothing it did not make.
set -euo pipefail
shopt -s inherit_errexit
source "${BASH_SOURCE[0]%/*}/debian.bash"
source "${BASH_SOURCE[0]%/*}/project.bash"
source "${BASH_SOURCE[0]%/*}/sealed.bash"
name_failures

# again: the options given, for the commands it advises to run next.
replace_dist=0 maintainer='' signing_key='' signed_by='' again=''
for option; do
    case $option in
    --replace-dist) replace_dist=1 ;;
    --maintainer=*) maintainer=${option#*=} again+=" --maintainer=${maintainer@Q}" ;;
    --signing-key=*) signing_key=${option#*=} again+=" --signing-key=${signing_key@Q}" ;;
    *) die "usage: $0 [--replace-dist] [--maintainer='Name <address>'] [--signing-key=<fingerprint>]" ;;
    esac
done
maintainer=${maintainer:-$unnamed_maintainer}
check_maintainer "$maintainer"
source=$release_root dist=$release_root/dist

# Nothing that git cannot vouch for: no tree that is no checkout, or one that git
# refuses to read (one owned by another user, say).
[[ -e $source/.git ]] ||
    die "$source is no git checkout, so nothing shows that it holds its version's commit and nothing else: make the release from a clone of the repository"
if ! uncommitted=$(git -C "$source" status --porcelain --untracked-files=all 2>&1); then
    die "git cannot tell whether $source holds work not committed, so no release is made from it:" "$uncommitted"
elif [[ -n $uncommitted ]]; then
    die "No release from uncommitted work: commit these changes, or set them aside, first:" "${uncommitted//$'\n'/$'\n'  }"
fi

# Checked before anything is built: the NEWS.md entry that the changelog is made
# from, the Debian packages that cmake/depends.control lists, and the presets.
read_project
news_changes "$version" >/dev/null
read_release_packages "$version"
check_needs "A release" build release ${signing_key:+sign}
refuse_usr_local
known_presets=$(jq -r '.configurePresets[].name' "$source/CMakePresets.json") ||
    die "jq cannot read the configure presets of CMakePresets.json"
for i in "${!presets[@]}"; do
    grep -qxF "${presets[i]}" <<<"$known_presets" ||
        die "$release_list: ${presets[i]}, on the line of ${names[i]}, is no configure preset of CMakePresets.json"
done

if [[ -d $dist ]] && ((!replace_dist)); then
    kept=$(cd "$dist" && find . -mindepth 1 -printf '  %P\n' | sort)
    [[ -z $kept ]] || die "dist/ already holds files, which a release would mix with its own:" "$kept" \
        "Move them out of dist/ first, or replace dist/ and all it holds with:" "  release/release.sh$again --replace-dist"
fi

set_release_environment
export SOURCE_DATE_EPOCH
echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"

# Signs at the release's time, or the newest time of the key's parts where that
# is later, so that the same key signs the same file into the same bytes.
gpg_sign() {
    local what=$1 said keys kind created fingerprint sign_time=$SOURCE_DATE_EPOCH
    shift
    # An unknown key lists nothing, and the signing below says why.
    keys=$(gpg --batch --with-colons --list-secret-keys "$signing_key" 2>/dev/null) || keys=
    while IFS=: read -r kind _ _ _ _ created _ _ _ fingerprint _; do
        [[ ! $kind =~ ^(sec|ssb)$ ]] || ((created <= sign_time)) || sign_time=$created
        [[ $kind != fpr || -n $signed_by ]] || signed_by=$fingerprint
    done <<<"$keys"
    said=$(gpg --batch --no-tty --yes --local-user "$signing_key" --faked-system-time="$sign_time!" --armor \
        --detach-sign "$@" 2>&1 >/dev/null) || die "The key $signing_key cannot sign $what; gpg says:" "$said" \
        "Where the key has a passphrase, gpg asks for it on a terminal or takes it from an agent that holds it: run the release in a terminal, or have gpg-agent hold the passphrase first (RELEASING.md says how)"
}
# A trial first, to standard output: gpg deletes a file it fails to write.
[[ -z $signing_key ]] || gpg_sign "(tried before the release is built, so nothing was)" --output - /dev/null

# Made beside dist/, then put in its place, so that a failure leaves dist/ whole.
take_work_folder "$source/build/release-build"
staged=$work_folder
commit=$(git -C "$source" rev-parse --verify "HEAD^{commit}")
write_source_archive "$source" "$commit" "$name-$version/" "$staged/source.tar.gz"
mkdir "$staged/source"
tar -xzf "$staged/source.tar.gz" -C "$staged/source"
"$staged/source/$name-$version/release/build.sh" --name="$name" --version="$version" --maintainer="$maintainer" \
    "$staged/source.tar.gz" "$staged/dist"
staged=$staged/dist
(cd "$staged" && find . -type f ! -name SHA256SUMS -printf '%P\n' | sort | xargs -d '\n' sha256sum --) >"$staged/SHA256SUMS"
[[ -z $signing_key ]] || gpg_sign "$staged/SHA256SUMS" --output "$staged/SHA256SUMS.asc" "$staged/SHA256SUMS"
((!replace_dist)) || rm -rf "$dist"
[[ ! -d $dist ]] || rmdir "$dist" # empty, as checked above
mv "$staged" "$dist"
echo "Packages and SHA256SUMS are in $dist"
# Debian's policy asks a package for its maintainer's contact.
missing=()
if [[ $maintainer == "$unnamed_maintainer" && " ${kinds[*]} " == *" deb "* ]]; then
    echo "The Debian packages name no maintainer contact, so they are not for publishing."
    missing+=("--maintainer='Your Name <you@example.org>'")
fi
if [[ -n $signing_key ]]; then
    echo "SHA256SUMS is signed, in SHA256SUMS.asc, by the key $signed_by."
else
    echo "SHA256SUMS is not signed, so nothing shows who made this release."
    missing+=("--signing-key=<fingerprint>")
fi
((${#missing[@]} == 0)) || printf '%s\n  %s\n' "To publish it:" "release/release.sh$again ${missing[*]} --replace-dist"
