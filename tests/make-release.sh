#!/usr/bin/env bash
# Makes a release, with RELEASING.md's command, in a clone of the last commit in
# the given folder, then unpacks each package into <folder>/unpacked/<preset> for
# the package tests. The release is in <folder>/value-report/dist, and what the
# release command said in <folder>/release.log. Each package is made again
# alone, with RELEASING.md's one-package command, in <folder>/builds/<preset>,
# for the cases that read how a build made it (its compile commands, link map
# and parts), its log beside it.
#
# Usage: tests/make-release.sh <folder> <version>
set -euo pipefail
shopt -s inherit_errexit

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
folder=$1
clone=$folder/value-report

rm -rf "$clone" "$folder/unpacked" "$folder/builds"
mkdir -p "$folder"
git clone -q "$source_dir" "$clone"
"$clone/release/release.sh" 2>&1 | tee "$folder/release.log"

source "$source_dir/tests/release-packages.bash"
read_release_packages "$2"
mkdir "$folder/builds"
for i in "${!presets[@]}"; do
    unpack_package "$clone/dist/${names[i]}" "$folder/unpacked/${presets[i]}"
    "$clone/release/package.sh" "${presets[i]}" "$folder/builds/${presets[i]}" >"$folder/builds/${presets[i]}.log" 2>&1 &
    made[i]=$!
done
for i in "${!presets[@]}"; do
    wait "${made[i]}" || { tail -n 20 "$folder/builds/${presets[i]}.log" && exit 1; }
done
