#!/usr/bin/env bash
# Start-up benchmark of the programs that ship. The program's whole cost is its
# start-up, which must stay as light as the lightest system tools. It takes the
# programs that this machine runs natively out of the release's Linux packages
# (the tarballs and .debs of cmake/release-packages.txt) and measures them side by
# side with /bin/true and coreutils' printf writing the same report:
#   - instructions executed, counted by valgrind's callgrind (repeatable, unlike time);
#   - peak memory, GNU time's maximum resident set size, the median of several runs.
# It fails when a tarball's program runs more than 0.10 times the instructions of
# /bin/true or takes more memory than it, or when a .deb's program runs more than
# 1.10 times the instructions of /bin/true.
#
# Usage: bench/startup.sh [dist-folder]   (after release/release.sh;
#                                          RUNS=n sets the memory runs, default 11)
set -euo pipefail
shopt -s inherit_errexit

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dist=${1:-$root/dist}
runs=${RUNS:-11}
report=$(<"$root/tests/report.txt")
printf_command=(/usr/bin/printf '%s' "$report")

for tool in valgrind /usr/bin/time /bin/true /usr/bin/printf dpkg-deb file; do
    command -v "$tool" >/dev/null || { echo "startup.sh: $tool is needed" >&2; exit 2; }
done

# shellcheck source=tests/release-packages.bash
source "$root/tests/release-packages.bash"
# The release's own file names give its version: any version matches here.
read_release_packages '*'

native=$(file -bL /bin/true)

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT

# Every program runs in the same empty environment, with its output discarded.
instructions() {
    env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p'
}

peak_kib() {
    local i
    for ((i = 0; i < runs; i++)); do
        env -i /usr/bin/time -f %M "$@" 2>&1 >/dev/null
    done | sort -n | sed -n "$((runs / 2 + 1))p"
}

declare -A count memory
names_measured=()
measure() {
    local name=$1
    shift
    names_measured+=("$name")
    count[$name]=$(instructions "$@")
    memory[$name]=$(peak_kib "$@")
    [[ -n ${count[$name]} && -n ${memory[$name]} ]] || { echo "startup.sh: could not measure $name" >&2; exit 2; }
}

measure /bin/true /bin/true
measure "coreutils printf" "${printf_command[@]}"
packaged=()
for i in "${!presets[@]}"; do
    [[ ${kinds[i]} == tarball || ${kinds[i]} == deb ]] || continue
    [[ $native == *"${machines[i]}"* ]] || continue
    # shellcheck disable=SC2206 # the name's version is a pattern
    found=("$dist"/${names[i]})
    [[ ${#found[@]} -eq 1 && -f ${found[0]} ]] || { echo "startup.sh: $dist has not one ${names[i]}" >&2; exit 2; }
    names[i]=${found[0]##*/}
    unpack_package "${found[0]}" "$unpacked/${presets[i]}"
    program=$(packaged_program "${kinds[i]}" "$unpacked/${presets[i]}")
    measure "${names[i]}" "$program"
    packaged+=("$i")
done

printf '%-46s %14s %16s\n' program instructions "peak RSS (KiB)"
for name in "${names_measured[@]}"; do
    printf '%-46s %14s %16s\n' "$name" "${count[$name]}" "${memory[$name]}"
done
echo

# Prints a ratio against its bar and says whether the bar is met.
ratio() {
    local label=$1 value=$2 base=$3 bar=$4
    awk -v label="$label" -v v="$value" -v b="$base" -v bar="$bar" 'BEGIN {
        r = v / b
        printf "%-70s %6.3f  (bar: at most %.2f)  %s\n", label, r, bar, (r <= bar ? "met" : "MISSED")
        exit !(r <= bar)
    }'
}

status=0
for i in "${packaged[@]}"; do
    name=${names[i]}
    if [[ ${kinds[i]} == tarball ]]; then
        ratio "instructions, $name / /bin/true" "${count[$name]}" "${count[/bin/true]}" 0.10 || status=1
        ratio "peak memory, $name / /bin/true" "${memory[$name]}" "${memory[/bin/true]}" 1.00 || status=1
    else
        ratio "instructions, $name / /bin/true" "${count[$name]}" "${count[/bin/true]}" 1.10 || status=1
    fi
done
exit "$status"
