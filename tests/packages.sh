#!/usr/bin/env bash
# Tests what ships. Checks dist/SHA256SUMS, takes each program out of its package
# and runs the end-to-end suites on it: the native suite on the Linux tarball's and
# the Debian package's, the Windows suites under Wine on the two zips'. Also checks
# that the programs are stripped and hardened, that every package carries the
# licence, the notices of what its program links in and the changelog, that the
# installed manual page renders, and what lintian says of the Debian package.
#
# Usage: tests/packages.sh [dist-folder]    (after cmake -P cmake/Release.cmake)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dist=$(cd "${1:-$root/dist}" && pwd)
work=$root/build/packages

fail() {
    echo "packages.sh: $*" >&2
    exit 1
}

# Configures a test tree of the given preset for the given program and runs it.
test_program() {
    local name=$1 preset=$2 program=$3
    echo "=== $name: $(file -b "$program")"
    cmake --preset "$preset" -B "$work/tests/$name" -DVALUE_REPORT_PROGRAM="$program" >/dev/null
    cmake --build "$work/tests/$name" >/dev/null
    ctest --test-dir "$work/tests/$name" --output-on-failure --no-tests=error
}

# Unpacks the one package matching the pattern into $work/unpacked/$2; a .deb as
# dpkg would install it, but into that folder and not the system's package records.
unpack() {
    local -a found=("$dist"/$1)
    local into=$work/unpacked/$2
    [[ ${#found[@]} -eq 1 && -f ${found[0]} ]] || fail "expected one package $1 in $dist"
    mkdir -p "$into"
    case ${found[0]} in
    *.deb) dpkg-deb -x "${found[0]}" "$into" ;;
    *) (cd "$into" && cmake -E tar xf "${found[0]}") ;;
    esac
}

(cd "$dist" && sha256sum --check --strict SHA256SUMS)
[[ $(wc -l <"$dist/SHA256SUMS") -eq 4 ]] || fail "SHA256SUMS should cover the four packages"

rm -rf "$work"
unpack 'value-report-*-linux-x86_64.tar.gz' tarball
unpack 'value-report_*_amd64.deb' deb
unpack 'value-report-*-win32.zip' win32
unpack 'value-report-*-win64.zip' win64

tarball=("$work"/unpacked/tarball/value-report-*/bin/value-report)
tarball_doc=$(dirname "${tarball[0]}")/../share/doc/value-report
deb_package=("$dist"/value-report_*_amd64.deb)
deb=$work/unpacked/deb/usr/bin/value-report
win32=("$work"/unpacked/win32/value-report-*/value-report.exe)
win64=("$work"/unpacked/win64/value-report-*/value-report.exe)

echo "=== the programs"
# The tarball's: a static PIE built against musl, so that it runs on any x86_64
# Linux and owes its users musl's notice alone, with no glibc code in it.
tarball_kind=$(file -b "${tarball[0]}")
[[ $tarball_kind == *"static-pie linked"*", stripped" ]] || fail "the tarball's program is not a stripped static PIE: $tarball_kind"
! readelf -lW "${tarball[0]}" | grep -q INTERP || fail "the tarball's program names a program interpreter"
! readelf -d "${tarball[0]}" | grep -q NEEDED || fail "the tarball's program needs shared libraries"
! grep -qai glibc "${tarball[0]}" || fail "the tarball's program holds glibc code"
size=$(stat -c %s "${tarball[0]}")
((size <= 64 * 1024)) || fail "the tarball's program is $size bytes, more than 64 KiB"
# The .deb's: linked as Debian links its own, dynamically against the system's
# C library, hardened, with no notes of the compiler's version.
deb_kind=$(file -b "$deb")
[[ $deb_kind == *"dynamically linked"*", stripped" ]] || fail "the Debian package's program is not a stripped dynamic program: $deb_kind"
readelf -d "$deb" | grep -q 'NEEDED.*\[libc\.so\.6\]' || fail "the Debian package's program does not need libc.so.6"
[[ $(dpkg-deb --field "${deb_package[0]}" Depends) == *libc6* ]] || fail "the Debian package does not depend on libc6"
# A main with no buffer gives a stack protector nothing to guard, so that check cannot see the flag.
hardening-check --nostackprotector --nocfprotection "$deb" || fail "the Debian package's program is not hardened"
! readelf -S "$deb" | grep -q '\.comment' || fail "the Debian package's program keeps its .comment section"
for program in "${tarball[0]}" "$deb"; do
    readelf -d "$program" | grep -q 'FLAGS.*BIND_NOW' || fail "$program is not linked with full RELRO (-z now)"
    readelf -lW "$program" | grep -q 'GNU_STACK.* RW ' || fail "$program does not ask for a non-executable stack"
done
[[ $(file -b "${win32[0]}") == "PE32 executable (console) Intel 80386"* ]] || fail "${win32[0]} is no 32-bit program"
[[ $(file -b "${win64[0]}") == "PE32+ executable (console) x86-64"* ]] || fail "${win64[0]} is no 64-bit program"
for program in "${win32[0]}" "${win64[0]}"; do
    [[ $(x86_64-w64-mingw32-objdump -t "$program") == *"no symbols"* ]] || fail "$program is not stripped"
done

version=$(dpkg-deb --field "${deb_package[0]}" Version)

# Checks that a folder of a package holds the given documents, the licence and
# the news as the source has them, and notices that name each given part and
# none of the others. The README there may name only files beside it, and no
# package of another version.
check_documents() {
    local folder=$1 documents=$2 part named summary
    shift 2
    for document in $documents; do
        [[ -f $folder/$document ]] || fail "$folder has no $document"
    done
    for document in LICENSE NEWS.md; do
        [[ " $documents " != *" $document "* ]] || cmp "$root/$document" "$folder/$document" ||
            fail "$folder/$document is not the source's"
    done
    summary=$(sed '/^====/,$d' "$folder/THIRD-PARTY-NOTICES.txt" | tr -s ' \n' ' ')
    for part in "${all_parts[@]}"; do
        if [[ " $* " == *" $part "* ]]; then
            [[ $summary == *"- $part (Debian package "* ]] || fail "$folder/THIRD-PARTY-NOTICES.txt does not name $part"
        else
            [[ $summary != *"$part"* ]] || fail "$folder/THIRD-PARTY-NOTICES.txt names $part, which is not linked in"
        fi
    done
    for named in $(grep -oE '`[A-Za-z0-9_.-]+\.(md|txt|gz)`|`(LICENSE|copyright)`' "$folder/README.md" | tr -d '`'); do
        [[ -f $folder/$named ]] || fail "$folder/README.md names $named, which the package does not hold"
    done
    ! grep -qiE 'repository|CONTRIBUTING' "$folder/README.md" || fail "$folder/README.md sends its reader to the repository"
    for named in $(grep -ohE 'value-report[-_][0-9]+\.[0-9]+\.[0-9]+' "$folder"/*.md); do
        [[ $named == value-report?"$version" ]] || fail "the documents in $folder name $named, not version $version"
    done
}

echo "=== the documents in each package"
# The parts of the programs that the notices name, each as its summary begins.
all_parts=("musl, the C library" "Start-up files of the GNU C Library" "GCC's runtime library" "MinGW-w64's runtime")
check_documents "$tarball_doc" "README.md NEWS.md LICENSE THIRD-PARTY-NOTICES.txt" \
    "musl, the C library" "GCC's runtime library"
! grep -q "GNU C Library" "$tarball_doc/THIRD-PARTY-NOTICES.txt" || fail "the tarball's notices name the GNU C Library"
doc=$work/unpacked/deb/usr/share/doc/value-report
check_documents "$doc" "README.md NEWS.md copyright changelog.gz THIRD-PARTY-NOTICES.txt" \
    "Start-up files of the GNU C Library" "GCC's runtime library"
[[ ! -e $doc/LICENSE ]] || fail "the Debian package carries LICENSE beside its copyright file"
[[ $(zcat "$doc/changelog.gz" | head -1) == "value-report ($version) "* ]] ||
    fail "the Debian changelog does not begin with version $version"
for program in "${win32[0]}" "${win64[0]}"; do
    check_documents "$(dirname "$program")" "README.md NEWS.md LICENSE THIRD-PARTY-NOTICES.txt" \
        "GCC's runtime library" "MinGW-w64's runtime"
done
for tree in tarball deb win32 win64; do
    [[ -z $(find "$work/unpacked/$tree" -path '*lintian*') ]] || fail "the $tree package carries lintian overrides"
done

echo "=== the Debian package's manual page"
page=$work/unpacked/deb/usr/share/man/man1/value-report.1.gz
rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man-warnings")
[[ ! -s $work/man-warnings ]] || fail "man warns about $page: $(<"$work/man-warnings")"
for text in "EXIT STATUS" "DIAGNOSTICS" "value-report: write error: reason"; do
    [[ $rendered == *"$text"* ]] || fail "the manual page does not show: $text"
done
[[ $(tail -1 <<<"$rendered") == "value-report $version "* ]] ||
    fail "the manual page's footer does not name value-report $version: $(tail -1 <<<"$rendered")"

# Without a contact, the maintainer is a name alone, and lintian says so, of the
# control file and of the changelog's signature; with one, it has nothing to say,
# not even at its pedantic and informational levels.
echo "=== lintian on the Debian package"
command -v lintian >/dev/null || fail "lintian is needed to check the Debian package"
said=$(lintian --pedantic -I "${deb_package[0]}" 2>/dev/null | grep -E '^[EWIP]: ' | cut -d' ' -f3 | sort -u) || true
allowed=
[[ $(dpkg-deb --field "${deb_package[0]}" Maintainer) == *@* ]] ||
    allowed=$'bogus-mail-host-in-debian-changelog\nmalformed-contact'
[[ $said == "$allowed" ]] || fail "lintian's errors and warnings: ${said:-none}; expected: ${allowed:-none}"

test_program tarball dev "${tarball[0]}"
test_program deb dev "$deb"
test_program win32 mingw-i686 "${win32[0]}"
test_program win64 mingw-x86_64 "${win64[0]}"
