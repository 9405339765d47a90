#!/usr/bin/env bash
# Sets up the end-to-end tests of a release preset's build for the program taken
# out of that preset's package, unpacked: configures a test tree with the preset,
# pointed at the program, and builds what its cases need there (the do-nothing
# program, built the same way). The package tests then run its cases one by one.
#
# Usage: tests/package-suite.sh <preset> <unpacked-package> <test-folder>
set -euo pipefail
shopt -s inherit_errexit

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=$1 folder=$3
# shellcheck source=tests/release-packages.bash
source "$source_dir/tests/release-packages.bash"
read_release_packages ""
for i in "${!presets[@]}"; do
    [[ ${presets[i]} != "$preset" ]] || program=$(packaged_program "${kinds[i]}" "$2")
done
[[ -n ${program:-} ]] || { echo "$preset is no preset of cmake/release-packages.txt" >&2; exit 1; }

description=$(file -b "$program")
echo "$preset's tests for $program: $description"
rm -rf "$folder"
(cd "$source_dir" && cmake --preset "$preset" -B "$folder" -D BUILD_TESTING=ON -D "VALUE_REPORT_PROGRAM=$program" >/dev/null)
cmake --build "$folder" >/dev/null
