#!/usr/bin/env bash
# Start-up benchmark. The program's whole cost is its start-up, which must stay as
# light as the lightest system tools. Side by side, for value-report, /bin/true and
# coreutils' printf writing the same report, it measures:
#   - instructions executed, counted by valgrind's callgrind (repeatable, unlike time);
#   - peak memory, GNU time's maximum resident set size, the median of several runs.
# It fails when value-report runs more than 1.10 times the instructions of /bin/true,
# or takes more memory than printf.
#
# Usage: bench/startup.sh path/to/value-report   (RUNS=n sets the memory runs, default 11)
set -euo pipefail

program=${1:?usage: bench/startup.sh path/to/value-report}
runs=${RUNS:-11}
printf_command=(/usr/bin/printf ' a=1\n b=1\n k=1.000000\n m=1.500000')

for tool in valgrind /usr/bin/time /bin/true /usr/bin/printf; do
    command -v "$tool" >/dev/null || { echo "startup.sh: $tool is needed" >&2; exit 2; }
done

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
measure() {
    local name=$1
    shift
    count[$name]=$(instructions "$@")
    memory[$name]=$(peak_kib "$@")
    [[ -n ${count[$name]} && -n ${memory[$name]} ]] || { echo "startup.sh: could not measure $name" >&2; exit 2; }
}

measure value-report "$program"
measure /bin/true /bin/true
measure "coreutils printf" "${printf_command[@]}"

printf '%-20s %14s %16s\n' program instructions "peak RSS (KiB)"
for name in value-report /bin/true "coreutils printf"; do
    printf '%-20s %14s %16s\n' "$name" "${count[$name]}" "${memory[$name]}"
done
echo

# Prints a ratio against its bar and says whether the bar is met.
ratio() {
    local label=$1 value=$2 base=$3 bar=$4
    awk -v label="$label" -v v="$value" -v b="$base" -v bar="$bar" 'BEGIN {
        r = v / b
        printf "%-46s %6.3f  (bar: at most %.2f)  %s\n", label, r, bar, (r <= bar ? "met" : "MISSED")
        exit !(r <= bar)
    }'
}

status=0
ratio "instructions, value-report / /bin/true" "${count[value-report]}" "${count[/bin/true]}" 1.10 || status=1
ratio "peak memory, value-report / coreutils printf" "${memory[value-report]}" "${memory[coreutils printf]}" 1.00 || status=1
exit "$status"
