#!/usr/bin/env bash
# Start-up benchmark of the programs that ship. The program's whole cost is its
# start-up, which must stay as light as the lightest system tools. It takes the
# programs out of the Linux tarball and the Debian package in a release folder
# and measures them side by side with /bin/true and coreutils' printf writing the
# same report:
#   - instructions executed, counted by valgrind's callgrind (repeatable, unlike time);
#   - peak memory, GNU time's maximum resident set size, the median of several runs.
# It fails when the tarball's program runs more than 0.10 times the instructions of
# /bin/true or takes more memory than it, or when the Debian package's program runs
# more than 1.10 times the instructions of /bin/true.
#
# Usage: bench/startup.sh [dist-folder]   (after cmake -P cmake/Release.cmake;
#                                          RUNS=n sets the memory runs, default 11)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dist=${1:-$root/dist}
runs=${RUNS:-11}
printf_command=(/usr/bin/printf ' a=1\n b=1\n k=1.000000\n m=1.500000')

for tool in valgrind /usr/bin/time /bin/true /usr/bin/printf dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "startup.sh: $tool is needed" >&2; exit 2; }
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
tarballs=("$dist"/value-report-*-linux-x86_64.tar.gz)
debs=("$dist"/value-report_*_amd64.deb)
[[ ${#tarballs[@]} -eq 1 && -f ${tarballs[0]} && ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || {
    echo "startup.sh: expected one Linux tarball and one Debian package in $dist" >&2
    exit 2
}
tar -xzf "${tarballs[0]}" -C "$unpacked"
dpkg-deb -x "${debs[0]}" "$unpacked/deb"
tarball_program=("$unpacked"/value-report-*/bin/value-report)
deb_program=$unpacked/deb/usr/bin/value-report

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
names=()
measure() {
    local name=$1
    shift
    names+=("$name")
    count[$name]=$(instructions "$@")
    memory[$name]=$(peak_kib "$@")
    [[ -n ${count[$name]} && -n ${memory[$name]} ]] || { echo "startup.sh: could not measure $name" >&2; exit 2; }
}

measure "tarball program" "${tarball_program[0]}"
measure ".deb program" "$deb_program"
measure /bin/true /bin/true
measure "coreutils printf" "${printf_command[@]}"

printf '%-20s %14s %16s\n' program instructions "peak RSS (KiB)"
for name in "${names[@]}"; do
    printf '%-20s %14s %16s\n' "$name" "${count[$name]}" "${memory[$name]}"
done
echo

# Prints a ratio against its bar and says whether the bar is met.
ratio() {
    local label=$1 value=$2 base=$3 bar=$4
    awk -v label="$label" -v v="$value" -v b="$base" -v bar="$bar" 'BEGIN {
        r = v / b
        printf "%-48s %6.3f  (bar: at most %.2f)  %s\n", label, r, bar, (r <= bar ? "met" : "MISSED")
        exit !(r <= bar)
    }'
}

status=0
ratio "instructions, tarball program / /bin/true" "${count[tarball program]}" "${count[/bin/true]}" 0.10 || status=1
ratio "peak memory, tarball program / /bin/true" "${memory[tarball program]}" "${memory[/bin/true]}" 1.00 || status=1
ratio "instructions, .deb program / /bin/true" "${count[.deb program]}" "${count[/bin/true]}" 1.10 || status=1
exit "$status"
