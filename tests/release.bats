# Tests of the release commands in release/, on a small fixture: a git
# repository with the release scripts and a project that installs one file, whose
# release is one zip. The package tests try the real release.

setup() {
    command -v git >/dev/null || skip "git, which the release command needs, is not installed"
    command -v jq >/dev/null || skip "jq, which the release command needs, is not installed"
    fixture=$BATS_TEST_TMPDIR/fixture
    local source_dir=$BATS_TEST_DIRNAME/..
    mkdir -p "$fixture/cmake"
    cp -r "$source_dir/release" "$fixture/"
    cp "$source_dir/.gitignore" "$fixture/"
    echo "fixture  zip  any  any  fixture-{version}.zip" >"$fixture/cmake/release-packages.txt"
    cat >"$fixture/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(fixture VERSION 1.2.3 LANGUAGES NONE)
install(FILES README.md DESTINATION .)
EOF
    cat >"$fixture/CMakePresets.json" <<'EOF'
{
  "version": 6,
  "configurePresets": [{ "name": "fixture", "binaryDir": "${sourceDir}/build/${presetName}" }]
}
EOF
    echo "The fixture's one document." >"$fixture/README.md"
    printf '# Changes\n\n## 1.2.3\n\n- The fixture.\n' >"$fixture/NEWS.md"
    git -C "$fixture" init -q
    commit_fixture "The fixture"
}

# Puts files in dist/ that a release must keep, an older release and a signature,
# and records their sums in $kept.
keep_in_dist() {
    mkdir -p "$fixture/dist"
    echo "-----BEGIN PGP SIGNATURE-----" >"$fixture/dist/my-signature.asc"
    echo "an older release" >"$fixture/dist/fixture-0.9.0.zip"
    kept=$(cd "$fixture/dist" && sha256sum my-signature.asc fixture-0.9.0.zip)
}

# Runs the fixture's release command, with the given options and the
# environment in the array release_environment, from the fixture's root or the
# folder $release_from; $said is all it wrote.
release() {
    status=0
    said=$(cd "${release_from:-$fixture}" && env ${release_environment[@]+"${release_environment[@]}"} \
        "$fixture/release/release.sh" "$@" 2>&1) || status=$?
}

# Commits every change to the fixture.
commit_fixture() {
    git -C "$fixture" add -A
    git -C "$fixture" -c user.name=Fixture -c user.email=fixture@example.org commit -qm "$1"
}

# Makes a release of the fixture and points $fixture at its source archive,
# unpacked, with no git.
unpack_source_archive() {
    release
    [[ $status -eq 0 ]] || { echo "the release of the fixture failed: $said"; return 1; }
    mkdir "$BATS_TEST_TMPDIR/unpacked"
    tar -xzf "$fixture/dist/fixture-1.2.3.tar.gz" -C "$BATS_TEST_TMPDIR/unpacked"
    fixture=$BATS_TEST_TMPDIR/unpacked/fixture-1.2.3
}

# Gives the release a PATH of links to every program of this one's folders but
# the given one.
without_program() {
    local folder program
    local -a folders
    mkdir -p "$BATS_TEST_TMPDIR/path"
    IFS=: read -ra folders <<<"$PATH"
    for folder in "${folders[@]}"; do
        for program in "$folder"/*; do
            [[ ! -x $program || ${program##*/} == "$1" || -e $BATS_TEST_TMPDIR/path/${program##*/} ]] ||
                ln -s "$program" "$BATS_TEST_TMPDIR/path/"
        done
    done
    release_environment+=("PATH=$BATS_TEST_TMPDIR/path")
}

# Puts a git first on PATH that refuses the checkout, as git refuses one owned by
# another user, whatever user runs the test.
refusing_git() {
    mkdir -p "$BATS_TEST_TMPDIR/bin"
    printf '%s\n' '#!/bin/sh' "echo \"fatal: detected dubious ownership in repository at '\$PWD'\" >&2" 'exit 128' \
        >"$BATS_TEST_TMPDIR/bin/git"
    chmod +x "$BATS_TEST_TMPDIR/bin/git"
    release_environment+=("PATH=$BATS_TEST_TMPDIR/bin:$PATH")
}

@test "the release command refuses uncommitted work, a tree git cannot vouch for, or a dist/ with files in it" {
    # A release checks for fakeroot before it looks further, and a source archive
    # comes from a release.
    command -v fakeroot >/dev/null || skip "fakeroot, which a release needs, is not installed"
    # what makes it refuse | the refusal's own words, * standing for any text
    local -a cases=(
        "a changed file|No release from uncommitted work*README.md"
        "a change staged but not committed|No release from uncommitted work*README.md"
        "a deleted file|No release from uncommitted work*README.md"
        "a renamed file|No release from uncommitted work*NOTES.md"
        "an untracked file|No release from uncommitted work*stray.txt"
        "a changed file in a clone git refuses, with SOURCE_DATE_EPOCH set|git cannot tell whether*detected dubious ownership"
        "an unchanged clone git refuses|git cannot tell whether*detected dubious ownership"
        "a new version with no entry in NEWS.md|no entry \"## 1.3.0\""
        "a NEWS heading that only begins with the version|no entry \"## 1.2.3\""
        "a line of the package list naming no preset|missing-preset, on the line of missing-1.2.3.zip, is no configure preset"
        "a tree outside any git checkout, with SOURCE_DATE_EPOCH set|is neither a git checkout nor an unpacked source archive"
        "a changed file in an unpacked source archive|differs from its archive's record*changed: README.md"
        "a changed file in an unpacked source archive, with SOURCE_DATE_EPOCH set|differs from its archive's record*changed: README.md"
        "a file added to an unpacked source archive|differs from its archive's record*not in the archive: stray.txt"
        "a file added deep in a folder of an unpacked source archive|differs from its archive's record*not in the archive: docs/old/stray.txt"
        "a file missing from an unpacked source archive|differs from its archive's record*missing: NEWS.md"
        "a dist/ holding files|dist/ already holds files*my-signature.asc"
        "an option the command does not know, --replace-dist=no|usage:"
        "a tool it needs missing, jq|A release needs jq, which cannot be found"
    )
    local entry reason named
    local -a definitions
    for entry in "${cases[@]}"; do
        reason=${entry%%|*} named=${entry#*|}
        rm -rf "$BATS_TEST_TMPDIR/fixture" "$BATS_TEST_TMPDIR/unpacked" && setup
        release_environment=() definitions=()
        case $reason in
        "a changed file") echo "not committed" >>"$fixture/README.md" ;;
        "a change staged but not committed") echo "staged" >>"$fixture/README.md" && git -C "$fixture" add README.md ;;
        "a deleted file") rm "$fixture/README.md" ;;
        "a renamed file") git -C "$fixture" mv README.md NOTES.md ;;
        "an untracked file") : >"$fixture/stray.txt" ;;
        "a changed file in a clone git refuses"*)
            echo "not committed" >>"$fixture/README.md"
            refusing_git && release_environment+=(SOURCE_DATE_EPOCH=1700000000)
            ;;
        "an unchanged clone git refuses") refusing_git ;;
        "a tree outside any git checkout"*)
            rm -rf "$fixture/.git" && release_environment+=(SOURCE_DATE_EPOCH=1700000000)
            ;;
        "a new version with no entry in NEWS.md")
            sed -i 's/VERSION 1.2.3/VERSION 1.3.0/' "$fixture/CMakeLists.txt" && commit_fixture "Version 1.3.0"
            ;;
        "a NEWS heading that only begins with the version")
            sed -i 's/^## 1.2.3$/## 1.2/' "$fixture/NEWS.md" && commit_fixture "A shorter heading"
            ;;
        "a line of the package list naming no preset")
            echo "missing-preset  zip  any  any  missing-{version}.zip" >>"$fixture/cmake/release-packages.txt"
            commit_fixture "A package with no preset"
            ;;
        *"an unpacked source archive")
            unpack_source_archive
            case $reason in
            "a changed file"*) echo "not in the archive" >>"$fixture/README.md" ;;
            "a file added deep"*) mkdir -p "$fixture/docs/old" && : >"$fixture/docs/old/stray.txt" ;;
            "a file added"*) : >"$fixture/stray.txt" ;;
            "a file missing"*) rm "$fixture/NEWS.md" ;;
            esac
            ;;
        *"an unpacked source archive, with SOURCE_DATE_EPOCH set")
            unpack_source_archive
            echo "not in the archive" >>"$fixture/README.md"
            release_environment+=(SOURCE_DATE_EPOCH=1700000000)
            ;;
        "a dist/ holding files") ;;
        "an option the command does not know"*) definitions=("${reason##*, }") ;;
        "a tool it needs missing"*) without_program "${reason##*, }" ;;
        *) echo "the table names a reason it does not know: $reason"; return 1 ;;
        esac
        keep_in_dist
        release ${definitions[@]+"${definitions[@]}"}
        # shellcheck disable=SC2053 # the refusal's words are a pattern
        if [[ $status -eq 0 || $(tr -s '[:space:]' ' ' <<<"$said") != *$named* ]]; then
            echo "with $reason, the release command ended with status $status, saying:"
            echo "$said"
            echo "expected a refusal naming $named"
            return 1
        fi
        [[ $(cd "$fixture/dist" && sha256sum my-signature.asc fixture-0.9.0.zip) == "$kept" ]] ||
            { echo "with $reason, the refused release changed what dist/ held"; return 1; }
        [[ ! -e $fixture/build ]] || { echo "with $reason, the refused release built something"; return 1; }
    done
}

@test "asked to replace dist/, the release command leaves in it only its packages and their sums, wherever it runs" {
    command -v fakeroot >/dev/null || skip "fakeroot, which a release needs, is not installed"
    keep_in_dist
    # The script's own header lets it run from anywhere: its packages go to the tree's dist/.
    release_from=$BATS_TEST_TMPDIR/elsewhere
    mkdir "$release_from"
    release --replace-dist
    [[ $status -eq 0 ]] || { echo "the release failed with status $status: $said"; return 1; }
    local listed
    listed=$(find "$fixture/dist" -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
    [[ $listed == $'SHA256SUMS\nfixture-1.2.3.buildinfo\nfixture-1.2.3.cdx.json\nfixture-1.2.3.tar.gz\nfixture-1.2.3.zip' ]] ||
        { echo "dist/ holds: ${listed//$'\n'/ }"; return 1; }
    (cd "$fixture/dist" && sha256sum --check --strict --quiet SHA256SUMS)
    listed=$(find "$release_from" -mindepth 1)
    [[ -z $listed ]] || { echo "the release left in the folder it ran from: ${listed//$'\n'/ }"; return 1; }
}

@test "a release asked to replace dist/ that fails on the way leaves dist/ as it was" {
    command -v fakeroot >/dev/null || skip "fakeroot, which a release needs, is not installed"
    # A second package, whose build fails once the first is made.
    echo "broken  zip  any  any  broken-{version}.zip" >>"$fixture/cmake/release-packages.txt"
    sed -i 's/"configurePresets": \[/&{ "name": "broken", "inherits": "fixture", "cacheVariables": { "BROKEN": "ON" } },/' \
        "$fixture/CMakePresets.json"
    printf '%s\n' 'if(BROKEN)' '  message(FATAL_ERROR "this build fails")' 'endif()' >>"$fixture/CMakeLists.txt"
    commit_fixture "A package that fails"
    keep_in_dist
    release --replace-dist
    if [[ $status -eq 0 || $said != *"this build fails"* ]]; then
        echo "the release ended with status $status, saying:"
        echo "$said"
        echo "expected it to fail with the broken build"
        return 1
    fi
    local listed
    listed=$(find "$fixture/dist" -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
    [[ $listed == $'fixture-0.9.0.zip\nmy-signature.asc' ]] || { echo "dist/ holds: ${listed//$'\n'/ }"; return 1; }
    [[ $(cd "$fixture/dist" && sha256sum my-signature.asc fixture-0.9.0.zip) == "$kept" ]] ||
        { echo "the failed release changed what dist/ held"; return 1; }
}

@test "a bare ctest at the root of a checkout leaves nothing that git sees, which would stop a release" {
    local left
    (cd "$fixture" && ctest -V >/dev/null 2>&1) || true # it finds no tests; only what it leaves matters
    left=$(git -C "$fixture" status --porcelain --untracked-files=all)
    [[ -z $left ]] || { echo "ctest left files that git sees:"; echo "$left"; return 1; }
}

@test "the package and verify scripts work in no folder that holds files of other work, and keep them" {
    local folder=$BATS_TEST_TMPDIR/mine
    # the command, with FOLDER for the folder it is given | what its refusal must say
    local -a cases=(
        "release/package.sh fixture FOLDER|holds files but no build"
        "release/verify.sh --work=FOLDER dist|holds files but no release.log"
        "release/verify.sh --work=FOLDER FOLDER/release|is in the work folder"
    )
    local entry command refusal
    for entry in "${cases[@]}"; do
        command=${entry%%|*}
        rm -rf "$folder" && mkdir "$folder" && echo "my own work" >"$folder/notes.txt"
        status=0
        # shellcheck disable=SC2086 # the command splits into its words
        refusal=$(cd "$fixture" && ${command//FOLDER/$folder} 2>&1) || status=$?
        if [[ $status -eq 0 || $refusal != *"${entry#*|}"* ]]; then
            echo "given a folder of other files, $command ended with status $status, saying:"
            echo "$refusal"
            echo "expected a failure saying: ${entry#*|}"
            return 1
        fi
        [[ $(<"$folder/notes.txt") == "my own work" ]] || { echo "$command changed the folder"; return 1; }
    done
}

@test "a release made from its source archive, unpacked and with no git, gives the same files, byte for byte" {
    command -v fakeroot >/dev/null || skip "fakeroot, which a release needs, is not installed"
    local checkout=$fixture
    unpack_source_archive
    # Any call of git there fails.
    refusing_git
    release
    [[ $status -eq 0 ]] || { echo "the release from the unpacked source archive failed: $said"; return 1; }
    cmp "$checkout/dist/SHA256SUMS" "$fixture/dist/SHA256SUMS" || {
        diff "$checkout/dist/SHA256SUMS" "$fixture/dist/SHA256SUMS"
        echo "(from the checkout, then from the unpacked source archive)"
        return 1
    }
}

# Makes a throwaway OpenPGP key, created long before any commit, in a keyring of
# the case's own, and sets $key to its fingerprint.
make_signing_key() {
    command -v gpg >/dev/null || skip "gpg, which signs a release, is not installed"
    export GNUPGHOME=$BATS_TEST_TMPDIR/gnupg
    mkdir -m 700 "$GNUPGHOME"
    gpg --batch --quiet --faked-system-time 1000000000! --passphrase '' \
        --quick-generate-key 'Release Test <release-test@example.org>' ed25519 sign never 2>/dev/null
    key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
    [[ -n $key ]] || { echo "no test key was made"; return 1; }
}

teardown() {
    [[ -z ${GNUPGHOME:-} ]] || gpgconf --kill gpg-agent 2>/dev/null || true
}

@test "a release signed with a key older or newer than its commit verifies with gpgv, signs the same bytes again, and fails once SHA256SUMS changes" {
    command -v fakeroot >/dev/null || skip "fakeroot, which a release needs, is not installed"
    command -v gpgv >/dev/null || skip "gpgv, which checks a signature, is not installed"
    make_signing_key
    # the key's age | the release's time, before or after the key was made
    local -a cases=("made before the commit|" "made after the commit|1500000000")
    local entry
    for entry in "${cases[@]}"; do
        release_environment=()
        [[ -z ${entry#*|} ]] || release_environment=("SOURCE_DATE_EPOCH=${entry#*|}")
        if [[ $entry == "made after"* ]]; then
            gpg --batch --quiet --passphrase '' --quick-generate-key 'Late Key <late@example.org>' ed25519 sign never \
                2>/dev/null
            key=$(gpg --batch --with-colons --list-secret-keys late@example.org | awk -F: '$1 == "fpr" { print $10; exit }')
        fi
        release --signing-key="$key" --replace-dist
        [[ $status -eq 0 ]] || { echo "with a key ${entry%%|*}, the signed release failed: $said"; return 1; }
        [[ $said != *"is not signed"* ]] || { echo "with a key ${entry%%|*}, the signed release says it is not signed"; return 1; }
        gpg --batch --export "$key" >"$BATS_TEST_TMPDIR/publisher.gpg"
        gpgv --keyring "$BATS_TEST_TMPDIR/publisher.gpg" "$fixture/dist/SHA256SUMS.asc" "$fixture/dist/SHA256SUMS" 2>&1 ||
            { echo "with a key ${entry%%|*}, gpgv rejects the release's own signature"; return 1; }
        cp "$fixture/dist/SHA256SUMS.asc" "$BATS_TEST_TMPDIR/first.asc"
        release --signing-key="$key" --replace-dist
        cmp "$BATS_TEST_TMPDIR/first.asc" "$fixture/dist/SHA256SUMS.asc" ||
            { echo "with a key ${entry%%|*}, the same key signed the same release into other bytes"; return 1; }
    done
    # Another first digit of the first sum, whatever it was.
    awk 'NR == 1 { $0 = (substr($0, 1, 1) == "0" ? "1" : "0") substr($0, 2) } 1' "$fixture/dist/SHA256SUMS" \
        >"$BATS_TEST_TMPDIR/changed" && mv "$BATS_TEST_TMPDIR/changed" "$fixture/dist/SHA256SUMS"
    if gpgv --keyring "$BATS_TEST_TMPDIR/publisher.gpg" "$fixture/dist/SHA256SUMS.asc" "$fixture/dist/SHA256SUMS" 2>&1; then
        echo "gpgv accepts the signature of a SHA256SUMS changed since"
        return 1
    fi
}

@test "a signing key that is missing or cannot sign stops the release before it builds, and keeps dist/" {
    command -v fakeroot >/dev/null || skip "fakeroot, which a release needs, is not installed"
    make_signing_key
    # the key | what makes it unusable
    local -a cases=(
        "0123456789ABCDEF0123456789ABCDEF01234567|it is not in the keyring"
        "guarded by a passphrase|no agent holds its passphrase"
    )
    local entry signing_key
    for entry in "${cases[@]}"; do
        case ${entry%%|*} in
        guarded*)
            gpg --batch --quiet --faked-system-time 1000000000! --pinentry-mode loopback --passphrase 'a secret' \
                --quick-generate-key 'Guarded Key <guarded@example.org>' ed25519 sign never 2>/dev/null
            signing_key=$(gpg --batch --with-colons --list-secret-keys guarded@example.org | awk -F: '$1 == "fpr" { print $10; exit }')
            # The agent forgets the passphrase it was given to make the key.
            gpgconf --kill gpg-agent
            ;;
        [0-9A-F]*) signing_key=${entry%%|*} ;;
        *) echo "the table names a key it does not know: ${entry%%|*}"; return 1 ;;
        esac
        rm -rf "$fixture/build"
        keep_in_dist
        release --signing-key="$signing_key" --replace-dist
        if [[ $status -eq 0 || $said != *"cannot sign (tried before the release is built"* ]]; then
            echo "with a key that ${entry#*|}, the release ended with status $status, saying:"
            echo "$said"
            return 1
        fi
        [[ $(cd "$fixture/dist" && sha256sum my-signature.asc fixture-0.9.0.zip) == "$kept" ]] ||
            { echo "with a key that ${entry#*|}, the refused release changed what dist/ held"; return 1; }
        [[ -z $(find "$fixture/build" -name '*.zip' 2>/dev/null) ]] ||
            { echo "with a key that ${entry#*|}, the refused release built a package"; return 1; }
    done
}

# Runs the verify command of the fixture on the release in the given folder, from
# the fixture's root, working in a folder of the case's own; $said is what it
# wrote.
verify() {
    status=0
    said=$(cd "$fixture" && release/verify.sh --work="$BATS_TEST_TMPDIR/verify" "$1" 2>&1) || status=$?
}

@test "a release verifies against itself, with the maintainer its .buildinfo records, whatever SOURCE_DATE_EPOCH the verifier has set" {
    command -v fakeroot >/dev/null || skip "fakeroot, which a release needs, is not installed"
    release --maintainer='Fixture Maintainer <maintainer@example.org>'
    [[ $status -eq 0 ]] || { echo "the release failed: $said"; return 1; }
    grep -qx 'Maintainer: Fixture Maintainer <maintainer@example.org>' "$fixture/dist/fixture-1.2.3.buildinfo" ||
        { echo "the .buildinfo does not record the maintainer:"; cat "$fixture/dist/fixture-1.2.3.buildinfo"; return 1; }
    mv "$fixture/dist" "$BATS_TEST_TMPDIR/release"
    SOURCE_DATE_EPOCH=1000000000 verify "$BATS_TEST_TMPDIR/release"
    [[ $status -eq 0 && $said == *"fixture-1.2.3.buildinfo: the same bytes, made again"* &&
        $said == *"Not checked: who made the release"* ]] ||
        { echo "the verify command ended with status $status, saying:"; echo "$said"; return 1; }
}

@test "the verify command judges by the release made again alone, and names each file listed or made that the other lacks" {
    command -v fakeroot >/dev/null || skip "fakeroot, which a release needs, is not installed"
    release
    [[ $status -eq 0 ]] || { echo "the release failed: $said"; return 1; }
    mv "$fixture/dist" "$BATS_TEST_TMPDIR/original"
    local release=$BATS_TEST_TMPDIR/release
    # what the release is given | what the verify command must say, * standing for any text
    # The rows share one work folder, so each verify after the first takes up one
    # that an earlier verify worked in, and the one after the damaged archive one
    # that holds only part of it.
    local -a cases=(
        "a changed zip with its line of SHA256SUMS, and the same in the dist/ of the tree it runs in|fixture-1.2.3.zip: differs from the one made again"
        "a file added with its line of SHA256SUMS|extra.txt: listed in SHA256SUMS, and not made again"
        "no line of SHA256SUMS for its zip|fixture-1.2.3.zip: made again, and not listed in SHA256SUMS"
        "a damaged source archive|does not verify*fixture-1.2.3.tar.gz: its SHA-256 sum is not the one SHA256SUMS gives*fixture-1.2.3.tar.gz: cannot be unpacked"
        "a source archive that makes no release|no release could be made from it; the first error, in $BATS_TEST_TMPDIR/verify/release.log*changed: CMakeLists.txt"
    )
    local entry given named sum
    for entry in "${cases[@]}"; do
        given=${entry%%|*} named=${entry#*|}
        rm -rf "$release" "$fixture/dist" && cp -r "$BATS_TEST_TMPDIR/original" "$release"
        case $given in
        "a changed zip"*)
            printf 'X' | dd of="$release/fixture-1.2.3.zip" bs=1 seek=40 conv=notrunc status=none
            sum=$(sha256sum <"$release/fixture-1.2.3.zip" | cut -d' ' -f1)
            sed -i "s/^[0-9a-f]*  fixture-1.2.3.zip\$/$sum  fixture-1.2.3.zip/" "$release/SHA256SUMS"
            cp -r "$release" "$fixture/dist"
            ;;
        "a file added"*) echo "extra" >"$release/extra.txt" && (cd "$release" && sha256sum extra.txt >>SHA256SUMS) ;;
        "no line"*) sed -i '/  fixture-1.2.3.zip$/d' "$release/SHA256SUMS" ;;
        "a damaged source archive")
            truncate -s "$(($(stat -c %s "$release/fixture-1.2.3.tar.gz") / 2))" "$release/fixture-1.2.3.tar.gz" ;;
        "a source archive that makes no release")
            mkdir "$BATS_TEST_TMPDIR/edited"
            tar -xzf "$release/fixture-1.2.3.tar.gz" -C "$BATS_TEST_TMPDIR/edited"
            echo 'message(FATAL_ERROR "broken")' >>"$BATS_TEST_TMPDIR/edited/fixture-1.2.3/CMakeLists.txt"
            tar -czf "$release/fixture-1.2.3.tar.gz" -C "$BATS_TEST_TMPDIR/edited" fixture-1.2.3
            ;;
        *) echo "the table names a release it does not know: $given"; return 1 ;;
        esac
        verify "$release"
        # shellcheck disable=SC2053 # the expected words are a pattern
        if [[ $status -eq 0 || $(tr -s '[:space:]' ' ' <<<"$said") != *$named* ]]; then
            echo "given $given, the verify command ended with status $status, saying:"
            echo "$said"
            echo "expected a failure saying: $named"
            return 1
        fi
    done
}

@test "a release is made, and records its tools' packages, where dpkg tells of diverted files" {
    command -v fakeroot >/dev/null || skip "fakeroot, which a release needs, is not installed"
    local real
    real=$(command -v dpkg-query)
    # A dpkg-query that answers as dpkg does where binutils-multiarch diverts every file asked of.
    mkdir -p "$BATS_TEST_TMPDIR/bin"
    # shellcheck disable=SC2016 # the stub's own variables
    printf '%s\n' '#!/bin/sh' 'if [ "$1" = --search ]; then' '    for path in "$@"; do' \
        '        [ "$path" = --search ] || printf "diversion by binutils-multiarch from: %s\ndiversion by binutils-multiarch to: %s.single\n" "$path" "$path"' \
        '    done' 'fi' "exec $real \"\$@\"" >"$BATS_TEST_TMPDIR/bin/dpkg-query"
    chmod +x "$BATS_TEST_TMPDIR/bin/dpkg-query"
    release_environment=("PATH=$BATS_TEST_TMPDIR/bin:$PATH")
    release
    [[ $status -eq 0 ]] || { echo "with diversions, the release failed: $said"; return 1; }
    local buildinfo=$fixture/dist/fixture-1.2.3.buildinfo tar_package
    tar_package=$(dpkg-query --search "$(realpath "$(command -v tar)" | sed -E 's,^/usr/bin/,/bin/,')" | sed 's/: .*//')
    grep -q "^ $tar_package (= " "$buildinfo" || { echo "the .buildinfo does not record $tar_package:"; cat "$buildinfo"; return 1; }
    if grep -n diversion "$buildinfo"; then echo "the .buildinfo takes dpkg's lines of diversions for packages"; return 1; fi
}
