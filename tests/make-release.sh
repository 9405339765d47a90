#!/usr/bin/env bash
# Makes a release, with RELEASING.md's command, in a clone of the last commit in
# the given folder, then unpacks each package into <folder>/unpacked/<preset> for
# the package tests. The release is in <folder>/value-report/dist, and what the
# release command said in <folder>/release.log.
#
# Usage: tests/make-release.sh <folder> <version>
set -euo pipefail
shopt -s inherit_errexit

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
folder=$1
clone=$folder/value-report

rm -rf "$clone" "$folder/unpacked"
mkdir -p "$folder"
git clone -q "$source_dir" "$clone"
"$clone/release/release.sh" 2>&1 | tee "$folder/release.log"

# shellcheck source=tests/release-packages.bash
source "$source_dir/tests/release-packages.bash"
read_release_packages "$2"
for i in "${!presets[@]}"; do
    unpack_package "$clone/dist/${names[i]}" "$folder/unpacked/${presets[i]}"
done
