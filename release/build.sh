#!/usr/bin/env bash
# Builds a release from this tree, its source archive unpacked, into a new
# folder: every package of cmake/release-packages.txt, the source archive, the
# bill of materials and the .buildinfo; release.sh and verify.sh both run it:
#
#   release/build.sh [--maintainer='Name <address>'] <source-archive> <folder>
#
# It builds each package in build/<preset>, at SOURCE_DATE_EPOCH, sealed (see
# seal_environment in packages.bash).
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=release/packages.bash
source "$(dirname "${BASH_SOURCE[0]}")/packages.bash"
name_failures
set_release_environment
seal_environment "$@"

maintainer=
[[ ${1:-} != --maintainer=* ]] || { maintainer=${1#*=} && shift; }
(($# == 2)) || die "usage: $0 [--maintainer='Name <address>'] <source-archive> <folder>"
source_archive=$(realpath -- "$1") out=$(realpath -m -- "$2")
read_project "$release_root"
version=$project_version archive=$project_name-$version.tar.gz
read_release_packages "$version"
# Debian's number for its release, as the package URLs of scanners name it.
debian=$(sed -n 's/^VERSION_ID="\{0,1\}\([0-9]*\)"\{0,1\}$/\1/p' /etc/os-release)
[[ $debian =~ ^[0-9]+$ ]] || die "/etc/os-release gives no number of a Debian release (VERSION_ID), which the package URLs name"
refuse_usr_local
mkdir "$out"
cp "$source_archive" "$out/$archive"

# The bill of materials, in CycloneDX JSON: the system, the source archive, each
# package, its program and the parts linked in, as the notices found them. Each
# part names the source package of its code, by which scanners look advisories
# up: Grype in the URL's upstream=, Trivy in its properties.
rows=() tab=$'\t'
for i in "${!presets[@]}"; do
    "$release_root/release/package.sh" ${maintainer:+--maintainer="$maintainer"} "${presets[i]}"
    build=$release_root/build/${presets[i]}
    cp "$build/${names[i]}" "$out/"
    sum=$(sha256sum <"$out/${names[i]}")
    rows+=("package${tab}${names[i]}${tab}${sum%% *}")
    program=$(cd "$build/staging" && find . -type f \( -name "$project_name" -o -name "$project_name.exe" \) -printf '%P\n')
    [[ -n $program ]] || continue
    sum=$(sha256sum <"$build/staging/$program")
    rows+=("program${tab}${names[i]}${tab}$program${tab}${sum%% *}")
    parts=$(cut -f1-6 "$build/THIRD-PARTY-PARTS.txt")
    while IFS= read -r part; do
        rows+=("part${tab}${names[i]}/$program${tab}$part")
    done <<<"$parts"
done
archive_sum=$(sha256sum <"$out/$archive")
bom=$project_name-$version.cdx.json
bom_time=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)
printf '%s\n' "${rows[@]}" | jq --raw-input --null-input --arg name "$project_name" --arg version "$version" \
    --arg archive "$archive" --arg archive_sum "${archive_sum%% *}" --arg debian "$debian" \
    --arg time "$bom_time" --arg maintainer "${maintainer:-$unnamed_maintainer}" '
    def file($name; $sum): { type: "file", "bom-ref": $name, name: $name, hashes: [{ alg: "SHA-256", content: $sum }] };
    # A part: package, architecture, version, licence, source package and its version.
    def upstream: if .[7] != .[4] then "\(.[6])@\(.[7])" elif .[6] != .[2] then .[6] else empty end;
    def purl: "pkg:deb/debian/\(.[2])@\(.[4] | @uri)?arch=\(.[3])&distro=debian-\($debian)"
              + ([upstream | @uri "&upstream=\(.)"] | add // "");
    # The source package as Trivy reads it from a bill it did not write.
    def source_properties: (.[7] | capture("^((?<epoch>[0-9]+):)?(?<version>.+?)(-(?<release>[^-]+))?$")) as $v
        | [{ SrcName: .[6], SrcVersion: $v.version, SrcRelease: $v.release, SrcEpoch: $v.epoch }
           | to_entries[] | select(.value != null) | { name: "aquasecurity:trivy:\(.key)", value }];
    [inputs | split("\t")] as $rows
    | { bomFormat: "CycloneDX", specVersion: "1.6", version: 1,
        metadata: { timestamp: $time, supplier: (($maintainer | capture("^(?<name>.+) <(?<email>[^>]+)>$")
                                                  | { name, contact: [.] }) // { name: $maintainer }),
                    component: { type: "application", "bom-ref": $name, name: $name,
                    version: $version, licenses: [{ license: { id: "MIT" } }] } },
        components: ([{ type: "operating-system", "bom-ref": "debian-\($debian)", name: "debian", version: $debian },
                      file($archive; $archive_sum)]
            + [$rows[] | select(.[0] == "package") | .[1] as $package
               | file($package; .[2]) + { components: [$rows[] | select(.[0] == "program" and .[1] == $package)
                                                       | file("\($package)/\(.[2])"; .[3])] }]
            + ([$rows[] | select(.[0] == "part")
                | { type: "library", "bom-ref": purl, name: .[2], version: .[4], purl: purl,
                    licenses: [{ expression: .[5] }], properties: source_properties }
                  + if .[2] | test("^libc6-dev-.+-cross$")
                    then { cpe: "cpe:2.3:a:gnu:glibc:\(source_properties[] | select(.name | endswith("SrcVersion")).value):*:*:*:*:*:*:*" } else {} end]
               | unique_by(."bom-ref"))),
        dependencies: [$rows[] | select(.[0] == "program") | "\(.[1])/\(.[2])" as $program
                       | { ref: $program, dependsOn: [$rows[] | select(.[0] == "part" and .[1] == $program) | purl] }] }' \
    >"$out/$bom"

# The record of the build by dpkg-genbuildinfo, from the list of needs and the
# changelog: every other file's sums, the Debian packages the build needed, and
# the environment. Its Build-Date, the clock's, becomes the release's time; the
# Build-Path it writes for a build under /build, whatever it is told, goes.
records=$release_root/build/records
rm -rf "$records"
mkdir -p "$records/debian"
cp "$depends_list" "$records/debian/control"
write_changelog "$maintainer" >"$records/debian/changelog"
for name in "${names[@]}" "$archive" "$bom"; do
    (cd "$records" && dpkg-distaddfile "$name" byhand -)
done
buildinfo=$project_name-$version.buildinfo
(cd "$records" && dpkg-genbuildinfo --build=any -u"$out" -O"$out/$buildinfo")
build_date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
dated=$(awk -v date="$build_date" '/^Build-Path: / { next } sub(/^Build-Date: .*/, "Build-Date: " date) { n++ } 1
    END { exit n != 1 }' "$out/$buildinfo") || die "$buildinfo: dpkg-genbuildinfo wrote no single Build-Date"
printf '%s\n' "$dated" >"$out/$buildinfo"
