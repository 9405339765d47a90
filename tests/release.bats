# Tests of the release command, cmake/Release.cmake, on a small fixture: a git
# repository with the release scripts and a project that installs one file, whose
# release is one zip. The package tests try the real release.

setup() {
    command -v git >/dev/null || skip "git, which the release command needs, is not installed"
    fixture=$BATS_TEST_TMPDIR/fixture
    local source_dir=$BATS_TEST_DIRNAME/..
    mkdir -p "$fixture/cmake"
    cp "$source_dir"/cmake/{Release,Package,ReleasePackages,ReleaseRecords,Verify}.cmake "$fixture/cmake/"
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
    git -C "$fixture" add .
    git -C "$fixture" -c user.name=Fixture -c user.email=fixture@example.org commit -qm "The fixture"
}

# Puts files in dist/ that a release must keep, an older release and a signature,
# and records their sums in $kept.
keep_in_dist() {
    mkdir -p "$fixture/dist"
    echo "-----BEGIN PGP SIGNATURE-----" >"$fixture/dist/my-signature.asc"
    echo "an older release" >"$fixture/dist/fixture-0.9.0.zip"
    kept=$(cd "$fixture/dist" && sha256sum my-signature.asc fixture-0.9.0.zip)
}

# Runs the fixture's release command, with the given definitions and the
# environment in the array release_environment, from the fixture's root or the
# folder $release_from; $said is all it wrote.
release() {
    status=0
    said=$(cd "${release_from:-$fixture}" && env ${release_environment[@]+"${release_environment[@]}"} \
        cmake "$@" -P "$fixture/cmake/Release.cmake" 2>&1) || status=$?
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
    # what makes it refuse | what the refusal must name
    local -a cases=(
        "a changed file|README.md"
        "a change staged but not committed|README.md"
        "a deleted file|README.md"
        "a renamed file|NOTES.md"
        "an untracked file|stray.txt"
        "a changed file in a clone git refuses, with SOURCE_DATE_EPOCH set|detected dubious ownership"
        "an unchanged clone git refuses|detected dubious ownership"
        "a new version with no entry in NEWS.md|no entry \"## 1.3.0\""
        "a tree outside any git checkout, with SOURCE_DATE_EPOCH set|is neither a git checkout nor an unpacked source archive"
        "a changed file in an unpacked source archive|changed: README.md"
        "a file added to an unpacked source archive|not in the archive: stray.txt"
        "a file missing from an unpacked source archive|missing: NEWS.md"
        "a dist/ holding files|my-signature.asc"
        "a dist/ holding files, with REPLACE_DIST=OFF|my-signature.asc"
        "a dist/ holding files, with REPLACE_DIST=0|my-signature.asc"
        "a dist/ holding files, with REPLACE_DIST=NO|my-signature.asc"
        "a dist/ holding files, with REPLACE_DIST=FALSE|my-signature.asc"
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
            sed -i 's/VERSION 1.2.3/VERSION 1.3.0/' "$fixture/CMakeLists.txt"
            git -C "$fixture" -c user.name=Fixture -c user.email=fixture@example.org commit -qam "Version 1.3.0"
            ;;
        *"an unpacked source archive")
            unpack_source_archive
            case $reason in
            "a changed file"*) echo "not in the archive" >>"$fixture/README.md" ;;
            "a file added"*) : >"$fixture/stray.txt" ;;
            "a file missing"*) rm "$fixture/NEWS.md" ;;
            esac
            ;;
        "a dist/ holding files") ;;
        "a dist/ holding files, with REPLACE_DIST="*) definitions=(-D "${reason##*with }") ;;
        *) echo "the table names a reason it does not know: $reason"; return 1 ;;
        esac
        keep_in_dist
        release ${definitions[@]+"${definitions[@]}"}
        if [[ $status -eq 0 || $(tr -s '[:space:]' ' ' <<<"$said") != *"$named"* ]]; then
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
    release -D REPLACE_DIST=ON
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
    git -C "$fixture" -c user.name=Fixture -c user.email=fixture@example.org commit -qam "A package that fails"
    keep_in_dist
    release -D REPLACE_DIST=ON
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

@test "the package script builds in no folder that holds files other than a build, and keeps them" {
    local folder=$BATS_TEST_TMPDIR/mine
    mkdir "$folder" && echo "my own work" >"$folder/notes.txt"
    status=0
    package_said=$(cd "$fixture" && cmake -D PRESET=fixture -D BUILD="$folder" -P cmake/Package.cmake 2>&1) || status=$?
    if [[ $status -eq 0 || $package_said != *"holds files but no build"* ]]; then
        echo "with BUILD a folder of other files, the package script ended with status $status, saying:"
        echo "$package_said"
        return 1
    fi
    [[ $(<"$folder/notes.txt") == "my own work" ]] || { echo "the package script changed the folder"; return 1; }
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

@test "a release signed with a key verifies with gpgv against it, signs the same bytes again, and fails once SHA256SUMS changes" {
    command -v fakeroot >/dev/null || skip "fakeroot, which a release needs, is not installed"
    command -v gpgv >/dev/null || skip "gpgv, which checks a signature, is not installed"
    make_signing_key
    release -D SIGNING_KEY="$key"
    [[ $status -eq 0 ]] || { echo "the signed release failed: $said"; return 1; }
    [[ $said != *"is not signed"* ]] || { echo "the signed release says it is not signed"; return 1; }
    gpg --batch --export "$key" >"$BATS_TEST_TMPDIR/publisher.gpg"
    gpgv --keyring "$BATS_TEST_TMPDIR/publisher.gpg" "$fixture/dist/SHA256SUMS.asc" "$fixture/dist/SHA256SUMS" 2>&1 ||
        { echo "gpgv rejects the release's own signature"; return 1; }
    cp "$fixture/dist/SHA256SUMS.asc" "$BATS_TEST_TMPDIR/first.asc"
    release -D SIGNING_KEY="$key" -D REPLACE_DIST=ON
    cmp "$BATS_TEST_TMPDIR/first.asc" "$fixture/dist/SHA256SUMS.asc" ||
        { echo "the same key signed the same release into other bytes"; return 1; }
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
        "created after the release's time|the release's time comes before the key"
        "guarded by a passphrase|no agent holds its passphrase"
    )
    local entry signing_key
    for entry in "${cases[@]}"; do
        case ${entry%%|*} in
        created*)
            gpg --batch --quiet --passphrase '' --quick-generate-key 'Late Key <late@example.org>' ed25519 sign never \
                2>/dev/null
            signing_key=$(gpg --batch --with-colons --list-secret-keys late@example.org | awk -F: '$1 == "fpr" { print $10; exit }')
            release_environment=(SOURCE_DATE_EPOCH=1500000000)
            ;;
        guarded*)
            gpg --batch --quiet --faked-system-time 1000000000! --pinentry-mode loopback --passphrase 'a secret' \
                --quick-generate-key 'Guarded Key <guarded@example.org>' ed25519 sign never 2>/dev/null
            signing_key=$(gpg --batch --with-colons --list-secret-keys guarded@example.org | awk -F: '$1 == "fpr" { print $10; exit }')
            # The agent forgets the passphrase it was given to make the key.
            gpgconf --kill gpg-agent
            release_environment=()
            ;;
        [0-9A-F]*) signing_key=${entry%%|*} release_environment=() ;;
        *) echo "the table names a key it does not know: ${entry%%|*}"; return 1 ;;
        esac
        rm -rf "$fixture/build"
        keep_in_dist
        release -D SIGNING_KEY="$signing_key" -D REPLACE_DIST=ON
        if [[ $status -eq 0 || $said != *"cannot sign"* ]]; then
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

@test "a release verifies against itself, with its maintainer, whatever SOURCE_DATE_EPOCH the verifier has set" {
    command -v fakeroot >/dev/null || skip "fakeroot, which a release needs, is not installed"
    release -D MAINTAINER='Fixture Maintainer <maintainer@example.org>'
    [[ $status -eq 0 ]] || { echo "the release failed: $said"; return 1; }
    status=0
    said=$(SOURCE_DATE_EPOCH=1000000000 cmake -D RELEASE="$fixture/dist" -D WORK="$BATS_TEST_TMPDIR/verify" \
        -P "$fixture/cmake/Verify.cmake" 2>&1) || status=$?
    [[ $status -eq 0 && $said == *"fixture-1.2.3.buildinfo: the same bytes, made again"* ]] ||
        { echo "the verify command ended with status $status, saying:"; echo "$said"; return 1; }
}
