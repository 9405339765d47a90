#!/bin/bash
# Builds a release from this tree, its source archive unpacked, into a new
# folder: every package of cmake/release-packages.txt, the source archive, the
# bill of materials and the .buildinfo; release.sh and verify.sh both run it:
#
#   SOURCE_DATE_EPOCH=<time> release/build.sh --name=<name> --version=<version> \
#       --maintainer=<maintainer> <source-archive> <folder>
#
# The name and version are the archive's, which its project() must give. It
# builds each package in build/<preset> with package.sh, at that time, sealed
# (see seal_environment in sealed.bash).
set -euo pipefail
shopt -s inherit_errexit
source "${BASH_SOURCE[0]%/*}/debian.bash"
source "${BASH_SOURCE[0]%/*}/project.bash"
source "${BASH_SOURCE[0]%/*}/sealed.bash"
name_failures
usage="usage: SOURCE_DATE_EPOCH=<time> $0 --name=<name> --version=<version> --maintainer=<maintainer> <source-archive> <folder>"
[[ ${SOURCE_DATE_EPOCH:-} =~ ^[0-9]+$ ]] || die "$usage"
seal_environment "$@"
take_release_options "$@"
[[ -n $name && -n $version && -n $maintainer && ${#arguments[@]} -eq 2 ]] || die "$usage"
check_maintainer "$maintainer"
source_archive=$(realpath -- "${arguments[0]}") out=$(realpath -m -- "${arguments[1]}")
archive=$name-$version.tar.gz
read_release_packages "$version"
# Debian's number for its release, as the package URLs of scanners name it.
debian=$(sed -n 's/^VERSION_ID="\{0,1\}\([0-9]*\)"\{0,1\}$/\1/p' /etc/os-release)
[[ $debian =~ ^[0-9]+$ ]] || die "/etc/os-release gives no number of a Debian release (VERSION_ID), which the package URLs name"
refuse_usr_local
mkdir "$out"
cp "$source_archive" "$out/$archive"
take_work_folder "$release_root/build/records"
records=$work_folder
mkdir "$records/debian"

# Each package, and its record for the bill of materials: its sum and, where
# it holds a program, that one's and the parts linked into it, as the notices
# found them.
for i in "${!presets[@]}"; do
    "$release_root/release/package.sh" --name="$name" --version="$version" --maintainer="$maintainer" "${presets[i]}"
    build=$release_root/build/${presets[i]}
    cp "$build/${names[i]}" "$out/"
    package_sum=$(sha256sum <"$out/${names[i]}")
    record=(--arg package "${names[i]}" --arg package_sum "${package_sum%% *}")
    program=$(cd "$build/staging" && find . -type f \( -name "$name" -o -name "$name.exe" \) -printf '%P\n')
    [[ $program != *$'\n'* ]] || die "${names[i]} holds more than one program $name"
    if [[ -n $program ]]; then
        program_sum=$(sha256sum <"$build/staging/$program")
        record+=(--arg program "$program" --arg program_sum "${program_sum%% *}"
            --slurpfile parts "$build/THIRD-PARTY-PARTS.jsonl")
    fi
    jq -nc "${record[@]}" '$ARGS.named' >>"$records/packages.jsonl"
done
archive_sum=$(sha256sum <"$out/$archive")
bom=$name-$version.cdx.json
bom_time=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)
jq --null-input --from-file "$release_root/release/bill.jq" --arg name "$name" --arg version "$version" \
    --arg archive "$archive" --arg archive_sum "${archive_sum%% *}" --arg debian "$debian" --arg time "$bom_time" \
    --arg maintainer "$maintainer" "$records/packages.jsonl" >"$out/$bom"

# The record of the build by dpkg-genbuildinfo, from the list of needs and the
# changelog: every other file's sums, the Debian packages the build needed, and
# the environment. Its Build-Date, the clock's, becomes the release's time; the
# Build-Path it writes for a build under /build, whatever it is told, goes.
cp "$depends_list" "$records/debian/control"
write_changelog "$name" "$version" "$maintainer" >"$records/debian/changelog"
for file in "${names[@]}" "$archive" "$bom"; do
    (cd "$records" && dpkg-distaddfile "$file" byhand -)
done
buildinfo=$name-$version.buildinfo
(cd "$records" && dpkg-genbuildinfo --build=any -u"$out" -O"$out/$buildinfo")
build_date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
dated=$(awk -v date="$build_date" '/^Build-Path: / { next } sub(/^Build-Date: .*/, "Build-Date: " date) { n++ } 1
    END { exit n != 1 }' "$out/$buildinfo") || die "$buildinfo: dpkg-genbuildinfo wrote no single Build-Date"
printf '%s\n' "$dated" >"$out/$buildinfo"
