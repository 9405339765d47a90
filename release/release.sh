#!/usr/bin/env bash
# Makes a release of this source tree in dist/: every package that
# cmake/release-packages.txt lists, the source archive, the record of the build
# (.buildinfo), the bill of materials (.cdx.json) and SHA256SUMS, which the key
# given, from gpg's keyring, signs into SHA256SUMS.asc. Run from anywhere:
#
#   release/release.sh [--replace-dist] [--maintainer='Name <address>'] [--signing-key=<fingerprint>]
#
# A release holds its version's commit and nothing else: a checkout with changes,
# or an unpacked source archive whose files are not those of its record, makes
# nothing. Every time in it is SOURCE_DATE_EPOCH, by default the last commit's,
# and no record names a path or the builder. It deletes nothing it did not make:
# a dist/ holding files stops it, unless told to replace dist/ whole.
set -euo pipefail
# shellcheck source=release/packages.bash
source "$(dirname "${BASH_SOURCE[0]}")/packages.bash"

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

# Stops the release, naming them, when the files of an unpacked source archive
# are not those its record gives: a file changed, missing or added. The build and
# dist folders, the release's own, are left out.
check_source_record() {
    local line path problems=()
    declare -A recorded=()
    while IFS= read -r line; do
        if [[ $line =~ ^[0-9a-f]{64}\ \ (.+)$ ]]; then
            path=${BASH_REMATCH[1]} recorded[$path]=1
            if [[ ! -f $source/$path ]]; then
                problems+=("missing: $path")
            elif [[ $(sha256sum <"$source/$path") != "${line%%  *}  -" ]]; then
                problems+=("changed: $path")
            fi
        elif [[ ! $line =~ ^(commit\ [0-9a-f]+|time\ [0-9]+)$ ]]; then
            die "$source/$source_record: cannot read the line: $line"
        fi
    done <"$source/$source_record"
    while IFS= read -r path; do
        [[ -n ${recorded[$path]:-} ]] || problems+=("not in the archive: $path")
    done < <(cd "$source" && find . \( -path ./build -o -path ./dist \) -prune -o ! -type d ! -name "$source_record" -printf '%P\n')
    ((${#problems[@]} == 0)) || die "No release from a source that differs from its archive's record, $source_record:" \
        "$(printf '  %s\n' "${problems[@]}" | sort)"
}

# Whatever neither git nor a source archive's record can vouch for is not
# released: a tree that is neither, or a checkout that git refuses to read (one
# owned by another user, say) or cannot.
if [[ ! -e $source/.git ]]; then
    [[ -e $source/$source_record ]] ||
        die "$source is neither a git checkout nor an unpacked source archive, so nothing shows that it holds its version's commit and nothing else: make the release from a clone of the repository, or from a release's source archive"
    check_source_record
elif ! uncommitted=$(git -C "$source" status --porcelain --untracked-files=all 2>&1); then
    die "git cannot tell whether $source holds work not committed, so no release is made from it:" "$uncommitted"
elif [[ -n $uncommitted ]]; then
    die "No release from uncommitted work: commit these changes, or set them aside, first:" "${uncommitted//$'\n'/$'\n'  }"
fi

# Whatever else a release needs, checked before anything is built: the entry in
# NEWS.md for the version, from which the Debian changelog is made, a configure
# preset for each package, and the tools.
read_project "$source"
version=$project_version
news_changes "$version" >/dev/null
read_release_packages "$version"
# The tools that make the packages and their records, which the .buildinfo names.
tools=(cmake tar gzip jq sha256sum md5sum sha1sum awk bash find dpkg-query dpkg-vendor)
[[ " ${kinds[*]} " != *" zip "* ]] || tools+=(fakeroot)
[[ " ${kinds[*]} " != *" deb "* ]] || tools+=(dpkg-deb dpkg-shlibdeps)
missing=()
for tool in "${tools[@]}" ${signing_key:+gpg}; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
((${#missing[@]} == 0)) ||
    die "A release needs ${missing[*]}, which cannot be found (Debian: apt-get install fakeroot dpkg-dev jq gnupg)"
known_presets=$(jq -r '.configurePresets[].name' "$source/CMakePresets.json") ||
    die "jq cannot read the configure presets of CMakePresets.json"
for i in "${!presets[@]}"; do
    grep -qxF "${presets[i]}" <<<"$known_presets" ||
        die "$release_list: ${presets[i]}, on the line of ${names[i]}, is no configure preset of CMakePresets.json"
done

if [[ -d $dist ]] && kept=$(cd "$dist" && find . -mindepth 1 ! -type d -printf '  %P\n' | sort) && [[ -n $kept ]] &&
    ((!replace_dist)); then
    die "dist/ already holds files, which a release would mix with its own:" "$kept" \
        "Move them out of dist/ first, or replace dist/ and all it holds with:" "  release/release.sh --replace-dist"
fi

# One time and one locale for every package of the release.
set_release_environment
echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"

# Signs with gpg and the key, at the release's time, or the key's own when it is
# newer, so that the same key signs the same file into the same bytes, whatever
# the clock says. Stops the release, with gpg's words, when it cannot.
gpg_sign() {
    local what=$1 said created sign_time=$SOURCE_DATE_EPOCH
    shift
    created=$(gpg --batch --with-colons --list-secret-keys "$signing_key" 2>/dev/null |
        awk -F: '$1 == "sec" || $1 == "ssb" { print $6 }' | sort -n | tail -1) || true # gpg says why below
    ((${created:-0} <= sign_time)) || sign_time=$created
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

# The source archive: one top folder holding the commit's files and the record
# of them, archived as the tarballs are. From a checkout, the files are git's;
# from an unpacked source archive, its record's.
folder=$project_name-$version
if [[ -e $source/.git ]]; then
    commit=$(git -C "$source" rev-parse HEAD)
    paths=$(git -C "$source" ls-files)
    # git quotes a path with unusual characters, which the record's lines cannot carry.
    [[ $'\n'$paths != *$'\n"'* ]] || die "A path in $source holds a character that the source archive cannot take:" "$paths"
else
    commit=$(record_field commit)
    paths=$(sed -nE 's/^[0-9a-f]{64}  //p' "$source/$source_record")
fi
mkdir -p "$staged/source/$folder"
{
    printf 'commit %s\ntime %s\n' "$commit" "$SOURCE_DATE_EPOCH"
    while IFS= read -r path; do
        mkdir -p "$staged/source/$folder/$(dirname "$path")"
        cp "$source/$path" "$staged/source/$folder/$path"
        (cd "$source" && sha256sum "$path")
    done <<<"$paths"
} >"$staged/source/$folder/$source_record"
write_tarball "$staged/source" "$folder" "$staged/$folder.tar.gz"
rm -rf "$staged/source"
released+=("$folder.tar.gz")

# Prints the programs that went into each package or made it: the compilers, the
# tools the compiler runs in turn and binutils, from each build's records, and
# the release's own tools.
tools_of_the_release() {
    local preset build command program variable
    for preset in "${presets[@]}"; do
        build=$source/build/$preset
        [[ ! -f $build/compile_commands.json ]] ||
            while IFS= read -r command; do
                command -v "$command" || die "Cannot find $command, a compiler of $build"
                # The compiler proper, assembler and linker, which the C++ compiler runs.
                [[ $command != *++ ]] || for program in cc1plus as ld collect2; do
                    program=$("$command" -print-prog-name="$program")
                    command -v "$program" || die "Cannot find $program, which $command runs"
                done
            done < <(jq -r '.[] | .arguments[0]? // (.command | split(" ")[0])' "$build/compile_commands.json" | sort -u)
        for variable in CMAKE_AR CMAKE_RANLIB CMAKE_LINKER CMAKE_OBJCOPY CMAKE_STRIP; do
            sed -nE "s/^$variable:[A-Z]+=(.+)$/\\1/p" "$build/CMakeCache.txt"
        done
    done
    for program in "${tools[@]}"; do
        command -v "$program"
    done
}

# Prints the installed packages that the given ones, "<package>[:<architecture>]"
# a line on standard input, need in turn, through Depends and Pre-Depends, each dependency taken as
# every installed package of that name or providing it, of the needing package's
# architecture where there is one: the closure that Debian's .buildinfo lists.
# Each is "<package> (= <version>)", with its architecture where it is neither
# "all" nor the build's own, sorted.
closure_of() {
    awk -F'\t' -v build="$(dpkg --print-architecture)" '
        function clean(name) { sub(/^ +/, "", name); sub(/[ (].*$/, "", name); sub(/:(any|native)$/, "", name); return name }
        function candidates(name, arch,    i, n, found, list) {
            found = ""
            n = split(of[name], list, " ")
            for (i = 1; i <= n; i++) if (architecture[list[i]] == arch || architecture[list[i]] == "all") found = found " " list[i]
            return found != "" ? found : of[name]
        }
        function add(key) { if (key != "" && !(key in taken)) { taken[key] = 1; queue[++last] = key } }
        NR == FNR {
            if ($1 != "installed") next
            key = $2 ":" $3; architecture[key] = $3; version[key] = $4; depends[key] = $6; of[$2] = of[$2] " " key
            n = split($5, provided, ",")
            for (i = 1; i <= n; i++) of[clean(provided[i])] = of[clean(provided[i])] " " key
            next
        }
        {
            split($0, seed, ":"); n = split(candidates(seed[1], seed[2] == "" ? build : seed[2]), keys, " ")
            for (i = 1; i <= n; i++) add(keys[i])
        }
        END {
            for (first = 1; first <= last; first++) {
                key = queue[first]; n = split(depends[key], items, ",")
                for (i = 1; i <= n; i++) {
                    m = split(items[i], alternatives, "|")
                    for (j = 1; j <= m; j++) {
                        name = clean(alternatives[j]); if (name == "") continue
                        k = split(candidates(name, architecture[key]), keys, " ")
                        for (l = 1; l <= k; l++) add(keys[l])
                    }
                }
            }
            for (key in taken) {
                split(key, part, ":")
                print part[1] (architecture[key] == "all" || architecture[key] == build ? "" : ":" architecture[key]) " (= " version[key] ")"
            }
        }' <(dpkg-query --show \
        --showformat='${db:Status-Status}\t${Package}\t${Architecture}\t${Version}\t${Provides}\t${Pre-Depends}, ${Depends}\n') \
        - | LC_ALL=C sort
}

# Prints the parts linked into the given preset's program, as its build wrote
# them beside its notices: package, architecture, version and licence, tab-parted.
# A package with a program has them; only one with no program may have none.
parts_of() {
    local build=$source/build/$1
    if [[ -f $build/THIRD-PARTY-PARTS.txt ]]; then
        cut -f1-4 "$build/THIRD-PARTY-PARTS.txt"
    elif [[ -n $(find "$build/staging" -type f \( -name "$project_name" -o -name "$project_name.exe" \)) ]]; then
        die "$build holds a program but no THIRD-PARTY-PARTS.txt, which its build writes beside the notices"
    fi
}

# The record of the build, after deb-buildinfo(5): each released file's sums and
# size, the environment that every tool ran in, and every installed package whose
# files went into the packages or made them, with what those need in turn.
installed=$({
    tools_of_the_release | xargs -r realpath | sort -u | owners_of | cut -f1
    for i in "${!presets[@]}"; do
        parts_of "${presets[i]}" | awk -F'\t' '{ print $1 ":" $2 }'
        # A .deb's Depends comes from the C library's own package for its architecture.
        [[ ${kinds[i]} != deb ]] || echo "libc6:${architectures[i]}"
    done
} | sort -u | closure_of)
# Prints the given algorithm's sums field, a released file a line.
sums_field() {
    local name
    echo "Checksums-$1:"
    for name in "${released[@]}"; do
        echo " $("$2" <"$staged/$name" | cut -d' ' -f1) $(stat -c %s "$staged/$name") $name"
    done
}
architectures_built=$(printf '%s\n' source "${architectures[@]}" | awk '!seen[$0]++' | paste -sd' ')
buildinfo=$project_name-$version.buildinfo
{
    echo "Format: 1.0"
    echo "Source: $project_name"
    [[ " ${kinds[*]} " != *" deb "* ]] || echo "Binary: $project_name"
    echo "Architecture: $architectures_built"
    echo "Version: $version"
    [[ -z $maintainer ]] || echo "Maintainer: $maintainer"
    sums_field Md5 md5sum
    sums_field Sha1 sha1sum
    sums_field Sha256 sha256sum
    echo "Build-Origin: $(dpkg-vendor --query Vendor)"
    echo "Build-Architecture: $(dpkg --print-architecture)"
    echo "Installed-Build-Depends:"
    sed -e 's/^/ /' -e '$!s/$/,/' <<<"$installed"
    echo "Environment:"
    printf ' LC_ALL="%s"\n SOURCE_DATE_EPOCH="%s"\n TZ="%s"\n' "$LC_ALL" "$SOURCE_DATE_EPOCH" "$TZ"
} >"$staged/$buildinfo"

# The bill of materials, in CycloneDX JSON: the source archive, each package with
# each file it holds, and each part linked into each package's program, with its
# version and its licence as an SPDX expression, from what the notices were
# written from.
bom=$project_name-$version.cdx.json
for i in "${!presets[@]}"; do
    printf 'package\t%s\t%s\n' "${names[i]}" "$(sha256sum <"$staged/${names[i]}" | cut -d' ' -f1)"
    staging=$source/build/${presets[i]}/staging program=
    while IFS= read -r path; do
        printf 'file\t%s\t%s\t%s\n' "${names[i]}" "$path" "$(sha256sum <"$staging/$path" | cut -d' ' -f1)"
        [[ ! $path =~ (^|/)$project_name(\.exe)?$ ]] || program=${names[i]}/$path
    done < <(cd "$staging" && find . -type f ! -path './DEBIAN/*' -printf '%P\n' | LC_ALL=C sort)
    [[ -z $program ]] || printf 'program\t%s\n' "$program"
    parts_of "${presets[i]}" | sed "s|^|part\t$program\t|"
done | jq --raw-input --null-input --arg name "$project_name" --arg version "$version" \
    --arg archive "$folder.tar.gz" --arg archive_sum "$(sha256sum <"$staged/$folder.tar.gz" | cut -d' ' -f1)" \
    --arg time "$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)" '
    def file($name; $sum): { type: "file", "bom-ref": $name, name: $name, hashes: [{ alg: "SHA-256", content: $sum }] };
    def ref: "\(.[2]):\(.[3])@\(.[4])";
    [inputs | split("\t")] as $rows
    | { bomFormat: "CycloneDX", specVersion: "1.6", version: 1,
        metadata: { timestamp: $time, component: { type: "application", "bom-ref": $name, name: $name,
                    version: $version, licenses: [{ license: { id: "MIT" } }] } },
        components: ([file($archive; $archive_sum)]
            + [$rows[] | select(.[0] == "package") | .[1] as $package
               | file($package; .[2]) + { components: [$rows[] | select(.[0] == "file" and .[1] == $package)
                                                       | file("\($package)/\(.[2])"; .[3])] }]
            + ([$rows[] | select(.[0] == "part")
                | { type: "library", "bom-ref": ref, name: .[2], version: .[4], licenses: [{ expression: .[5] }] }]
               | unique_by(."bom-ref"))),
        dependencies: [$rows[] | select(.[0] == "program") | .[1] as $program
                       | { ref: $program, dependsOn: [$rows[] | select(.[0] == "part" and .[1] == $program) | ref] }] }' \
    >"$staged/$bom"

(cd "$staged" && sha256sum "${released[@]}" "$buildinfo" "$bom") >"$staged/SHA256SUMS"
[[ -z $signing_key ]] || gpg_sign "$staged/SHA256SUMS" --output "$staged/SHA256SUMS.asc" "$staged/SHA256SUMS"
((!replace_dist)) || rm -rf "$dist"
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
