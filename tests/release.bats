# Tests of the release command, cmake/Release.cmake, on a small fixture: a git
# repository with the release scripts and a project that installs one file, whose
# release is one zip. The package tests try the real release.

setup() {
    fixture=$BATS_TEST_TMPDIR/fixture
    local source_dir=$BATS_TEST_DIRNAME/..
    mkdir -p "$fixture/cmake"
    cp "$source_dir"/cmake/{Release,Package,ReleasePackages}.cmake "$fixture/cmake/"
    cp "$source_dir/.gitignore" "$fixture/"
    echo "fixture  zip  any  fixture-{version}.zip" >"$fixture/cmake/release-packages.txt"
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

# Runs the release command in the fixture, with the given definitions; $said is
# all it wrote.
release() {
    status=0
    said=$(cd "$fixture" && cmake "$@" -P cmake/Release.cmake 2>&1) || status=$?
}

@test "the release command refuses uncommitted work or a dist/ with files in it, builds nothing and keeps dist/" {
    # what makes it refuse | what the refusal must name
    local -a cases=(
        "a changed file|README.md"
        "an untracked file|stray.txt"
        "a dist/ holding files|my-signature.asc"
    )
    local entry reason named
    for entry in "${cases[@]}"; do
        reason=${entry%%|*} named=${entry#*|}
        rm -rf "$fixture" && setup
        case $reason in
        "a changed file") echo "not committed" >>"$fixture/README.md" ;;
        "an untracked file") : >"$fixture/stray.txt" ;;
        esac
        keep_in_dist
        release
        if [[ $status -eq 0 || $said != *"$named"* ]]; then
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

@test "asked to replace dist/, the release command leaves in it only its packages and their sums" {
    command -v fakeroot >/dev/null || skip "fakeroot, which a release needs, is not installed"
    keep_in_dist
    release -D REPLACE_DIST=ON
    [[ $status -eq 0 ]] || { echo "the release failed with status $status: $said"; return 1; }
    local listed
    listed=$(cd "$fixture/dist" && ls -A)
    [[ $listed == $'SHA256SUMS\nfixture-1.2.3.zip' ]] || { echo "dist/ holds: ${listed//$'\n'/ }"; return 1; }
    (cd "$fixture/dist" && sha256sum --check --strict --quiet SHA256SUMS)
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
    said=$(cd "$fixture" && cmake -D PRESET=fixture -D BUILD="$folder" -P cmake/Package.cmake 2>&1) || status=$?
    if [[ $status -eq 0 || $said != *"holds files but no build"* ]]; then
        echo "with BUILD a folder of other files, the package script ended with status $status, saying:"
        echo "$said"
        return 1
    fi
    [[ $(<"$folder/notes.txt") == "my own work" ]] || { echo "the package script changed the folder"; return 1; }
}
