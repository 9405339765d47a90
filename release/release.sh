#!/usr/bin/env bash
# Makes a release of this checkout's last commit in dist/, holding what
# RELEASING.md lists; the key given, from gpg's keyring, signs SHA256SUMS into
# SHA256SUMS.asc. Run from anywhere:
#
#   release/release.sh [--replace-dist] [--maintainer='Name <address>'] [--signing-key=<fingerprint>]
#
# A release holds its commit and nothing else: a tree that is no git checkout,
# or a checkout with changes, makes nothing. Every time in it is
# SOURCE_DATE_EPOCH, by default the last commit's, and no record names a path or
# the builder. It deletes nothing it did not make: a dist/ holding anything stops
# it, unless told to replace dist/ whole.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=release/packages.bash
source "$(dirname "${BASH_SOURCE[0]}")/packages.bash"
name_failures

replace_dist=0 maintainer='' signing_key=''
for option; do
    case $option in
    --replace-dist) replace_dist=1 ;;
    --maintainer=*) maintainer=${option#*=} ;;
    --signing-key=*) signing_key=${option#*=} ;;
    *) die "usage: $0 [--replace-dist] [--maintainer='Name <address>'] [--signing-key=<fingerprint>]" ;;
    esac
done
source=$release_root dist=$release_root/dist
export LC_ALL=C
unset LANGUAGE

# Whatever git cannot vouch for is not released: a tree that is no checkout, or a
# checkout that git refuses to read (one owned by another user, say) or cannot.
[[ -e $source/.git ]] ||
    die "$source is no git checkout, so nothing shows that it holds its version's commit and nothing else: make the release from a clone of the repository"
if ! uncommitted=$(git -C "$source" status --porcelain --untracked-files=all 2>&1); then
    die "git cannot tell whether $source holds work not committed, so no release is made from it:" "$uncommitted"
elif [[ -n $uncommitted ]]; then
    die "No release from uncommitted work: commit these changes, or set them aside, first:" "${uncommitted//$'\n'/$'\n'  }"
fi

# Whatever else a release needs, checked before anything is built: the entry in
# NEWS.md for the version, from which the Debian changelog is made, the Debian
# packages that cmake/depends.control lists, and a configure preset for each
# package.
read_project "$source"
version=$project_version
news_changes "$version" >/dev/null
read_release_packages "$version"
command -v dpkg-checkbuilddeps >/dev/null ||
    die "A release needs dpkg-checkbuilddeps, which cannot be found (Debian: apt-get satisfy \"\$(release/depends.sh build release)\")"
purposes=(build release ${signing_key:+sign})
needed=$(depends_of "${purposes[@]}")
if ! said=$(dpkg-checkbuilddeps -d "$needed" /dev/null 2>&1); then
    # dpkg 1.21 capitalises the words, 1.22 does not.
    [[ $said =~ [Uu]nmet\ build\ dependencies:\ ([^$'\n']+) ]] || die "dpkg-checkbuilddeps cannot check what a release needs:" "$said"
    die "A release needs these Debian packages, which are not installed: ${BASH_REMATCH[1]}" \
        "Install them with: apt-get satisfy \"\$(release/depends.sh ${purposes[*]})\""
fi
known_presets=$(jq -r '.configurePresets[].name' "$source/CMakePresets.json") ||
    die "jq cannot read the configure presets of CMakePresets.json"
for i in "${!presets[@]}"; do
    grep -qxF "${presets[i]}" <<<"$known_presets" ||
        die "$release_list: ${presets[i]}, on the line of ${names[i]}, is no configure preset of CMakePresets.json"
done

if [[ -d $dist ]] && ((!replace_dist)); then
    kept=$(cd "$dist" && find . -mindepth 1 -printf '  %P\n' | sort)
    [[ -z $kept ]] || die "dist/ already holds files, which a release would mix with its own:" "$kept" \
        "Move them out of dist/ first, or replace dist/ and all it holds with:" "  release/release.sh --replace-dist"
fi

# One time and one locale for every package of the release.
set_release_environment
echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"

# Signs with gpg and the key, at the release's time, or at the newest time of
# the key's parts when that is later, so that the same key signs the same file
# into the same bytes, whatever the clock says. Stops the release, with gpg's
# words, when it cannot.
gpg_sign() {
    local what=$1 said keys kind created sign_time=$SOURCE_DATE_EPOCH
    shift
    # An unknown key lists nothing, and the signing below says why.
    keys=$(gpg --batch --with-colons --list-secret-keys "$signing_key" 2>/dev/null) || keys=
    while IFS=: read -r kind _ _ _ _ created _; do
        if [[ $kind == sec || $kind == ssb ]] && ((created > sign_time)); then
            sign_time=$created
        fi
    done <<<"$keys"
    said=$(gpg --batch --no-tty --yes --local-user "$signing_key" --faked-system-time="$sign_time!" --armor \
        --detach-sign "$@" 2>&1 >/dev/null) || die "The key $signing_key cannot sign $what; gpg says:" "$said"
}
# The trial signature goes to standard output: gpg deletes a file it fails to
# write, and run as root would delete /dev/null.
[[ -z $signing_key ]] || gpg_sign "(tried before the release is built, so nothing was)" --output - /dev/null

for preset in "${presets[@]}"; do
    "$release_root/release/package.sh" ${maintainer:+--maintainer="$maintainer"} "$preset"
done

# The release is put together beside dist/ and then takes its place, so that a
# release that fails on the way leaves whatever dist/ held whole.
staged=$source/build/release-dist
rm -rf "$staged"
mkdir -p "$staged"
released=()
for i in "${!presets[@]}"; do
    cp "$source/build/${presets[i]}/${names[i]}" "$staged/"
    released+=("${names[i]}")
done
archive=$project_name-$version.tar.gz
write_source_archive "$source" HEAD "$staged/$archive"
released+=("$archive")

# The record of the build, as dpkg-genbuildinfo makes it from the list of what a
# release needs and the changelog, for the released files: their sums, this
# machine's Debian packages that the release needed, with what those need in
# turn, and the environment. Its Build-Date is the clock's, which it takes
# from the release's time instead; the Build-Path it writes for a build under
# /build (Debian's build daemons' folder), whatever it is told, goes.
records=$source/build/release-records
rm -rf "$records"
mkdir -p "$records/debian"
cp "$depends_list" "$records/debian/control"
write_changelog "$maintainer" >"$records/debian/changelog"
for name in "${released[@]}"; do
    (cd "$records" && dpkg-distaddfile "$name" byhand -)
done
buildinfo=$project_name-$version.buildinfo
(cd "$records" && dpkg-genbuildinfo --build=any -u"$staged" -O"$staged/$buildinfo")
build_date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
dated=$(awk -v date="$build_date" '/^Build-Path: / { next } sub(/^Build-Date: .*/, "Build-Date: " date) { n++ } 1
    END { exit n != 1 }' \
    "$staged/$buildinfo") || die "$buildinfo: dpkg-genbuildinfo wrote no single Build-Date"
printf '%s\n' "$dated" >"$staged/$buildinfo"

# The bill of materials, in CycloneDX JSON: the source archive, each package with
# its program, and each part linked into each package's program, with its
# version, its licence as an SPDX expression and its Debian package URL, from
# what the notices were written from.
codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
[[ $codename =~ ^[a-z]+$ ]] || die "/etc/os-release names no Debian release (VERSION_CODENAME), which the package URLs need"
bom=$project_name-$version.cdx.json
rows=() tab=$'\t'
for i in "${!presets[@]}"; do
    sum=$(sha256sum <"$staged/${names[i]}")
    rows+=("package${tab}${names[i]}${tab}${sum%% *}")
    staging=$source/build/${presets[i]}/staging
    program=$(cd "$staging" && find . -type f \( -name "$project_name" -o -name "$project_name.exe" \) -printf '%P\n')
    [[ -n $program ]] || continue
    [[ -f $source/build/${presets[i]}/THIRD-PARTY-PARTS.txt ]] ||
        die "$source/build/${presets[i]} holds a program but no THIRD-PARTY-PARTS.txt, which its build writes beside the notices"
    sum=$(sha256sum <"$staging/$program")
    rows+=("program${tab}${names[i]}${tab}$program${tab}${sum%% *}")
    parts=$(cut -f1-5 "$source/build/${presets[i]}/THIRD-PARTY-PARTS.txt")
    while IFS= read -r part; do
        rows+=("part${tab}${names[i]}/$program${tab}$part")
    done <<<"$parts"
done
archive_sum=$(sha256sum <"$staged/$archive")
bom_time=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)
printf '%s\n' "${rows[@]}" | jq --raw-input --null-input --arg name "$project_name" --arg version "$version" \
    --arg archive "$archive" --arg archive_sum "${archive_sum%% *}" --arg time "$bom_time" --arg distro "$codename" '
    def file($name; $sum): { type: "file", "bom-ref": $name, name: $name, hashes: [{ alg: "SHA-256", content: $sum }] };
    # A part: package, architecture, version, licence and source package.
    def purl: "pkg:deb/debian/\(.[2])@\(.[4] | @uri)?arch=\(.[3])&distro=\($distro)"
              + (if .[6] != .[2] then "&upstream=\(.[6] | @uri)" else "" end);
    [inputs | split("\t")] as $rows
    | { bomFormat: "CycloneDX", specVersion: "1.6", version: 1,
        metadata: { timestamp: $time, component: { type: "application", "bom-ref": $name, name: $name,
                    version: $version, licenses: [{ license: { id: "MIT" } }] } },
        components: ([file($archive; $archive_sum)]
            + [$rows[] | select(.[0] == "package") | .[1] as $package
               | file($package; .[2]) + { components: [$rows[] | select(.[0] == "program" and .[1] == $package)
                                                       | file("\($package)/\(.[2])"; .[3])] }]
            + ([$rows[] | select(.[0] == "part")
                | { type: "library", "bom-ref": purl, name: .[2], version: .[4], purl: purl,
                    licenses: [{ expression: .[5] }] }]
               | unique_by(."bom-ref"))),
        dependencies: [$rows[] | select(.[0] == "program") | "\(.[1])/\(.[2])" as $program
                       | { ref: $program, dependsOn: [$rows[] | select(.[0] == "part" and .[1] == $program) | purl] }] }' \
    >"$staged/$bom"

(cd "$staged" && sha256sum "${released[@]}" "$buildinfo" "$bom") >"$staged/SHA256SUMS"
[[ -z $signing_key ]] || gpg_sign "$staged/SHA256SUMS" --output "$staged/SHA256SUMS.asc" "$staged/SHA256SUMS"
if ((replace_dist)); then
    rm -rf "$dist"
elif [[ -d $dist ]]; then
    rmdir "$dist" # empty, as checked above
fi
mv "$staged" "$dist"
echo "Packages and SHA256SUMS are in $dist"
# Debian's policy asks a package for its maintainer's contact, and nothing shows
# who made an unsigned release: neither is for publishing.
[[ -n $maintainer || " ${kinds[*]} " != *" deb "* ]] ||
    printf '\n%s\n  %s\n' "The Debian packages name no maintainer contact, so they are not for publishing. To publish them:" \
        "release/release.sh --maintainer='Your Name <you@example.org>' --replace-dist"
[[ -n $signing_key ]] ||
    printf '\n%s\n  %s\n' "SHA256SUMS is not signed, so nothing shows who made this release. To sign it:" \
        "release/release.sh --signing-key=<fingerprint> --replace-dist"
