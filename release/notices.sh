#!/bin/bash
# Writes the notices of the third-party code that the linker's map shows linked
# into a program, with the texts taken verbatim from the Debian packages that
# hold that code. Run by the build of a release package, after each link:
#
#   release/notices.sh <map> <build-folder> <machine> <title> <notices> <parts>
#
# The machine is the program's processor, by which glibc's start-up files'
# terms differ. Each part is summed up, then its notice follows a heading
# "==== <part>:". <parts> gets the parts for the bill of materials, a JSON object
# a line, with the fields package, architecture, version, licence (SPDX), source
# and source_version (its code's source package) and files (those it gave).
# Code from a package no rule knows stops it, as does glibc linked statically.
set -euo pipefail
shopt -s inherit_errexit
source "${BASH_SOURCE[0]%/*}/link-map.bash"
name_failures
(($# == 6)) || { echo "usage: $0 <map> <build-folder> <machine> <title> <notices> <parts>" >&2; exit 2; }
map=$1 build=$2 machine=$3 title=$4 output=$5 parts_file=$6

read_link_map "$map" "$build"

# The package that holds each file, named with its architecture where several
# are installed, so that its version is that architecture's; and what each gave.
# Lines of diversions name no owner; a line of another form stops it.
said=$(dpkg-query --search "${linked[@]}" 2>&1) || die "Cannot tell which Debian package holds these files:" "$said"
declare -A installed_as=() files_of=()
packages=()
while IFS= read -r line; do
    [[ ! $line =~ ^(local\ diversion|diversion\ by\ [^\ ]+)\ (from|to):\ / ]] || continue
    [[ $line =~ ^([a-z0-9][a-z0-9+.:,\ -]*):\ /.*/([^/]+)$ ]] ||
        die "dpkg-query --search gave a line that cannot be read, so a file's package is unknown: $line"
    name=${BASH_REMATCH[2]}
    for owner in ${BASH_REMATCH[1]//,/ }; do
        package=${owner%%:*} installed_as[${owner%%:*}]=$owner
        [[ -n ${files_of[$package]:-} ]] || packages+=("$package")
        [[ ", ${files_of[$package]:-}, " == *", $name, "* ]] || files_of[$package]+="${files_of[$package]:+, }$name"
    done
done <<<"$said"
sorted=$(printf '%s\n' "${packages[@]}" | LC_ALL=C sort)
mapfile -t packages <<<"$sorted"

summary=$(mktemp)
texts=$(mktemp)
trap 'rm -f "$summary" "$texts"' EXIT
summarise() {
    printf '%s' "$@" | awk 'BEGIN { line = "-" }
        { for (i = 1; i <= NF; i++) { if (length(line " " $i) > 80) { print line; line = " " } line = line " " $i } }
        END { print line }' >>"$summary"
}

# Each part summed up, with its package's notice. GCC's runtime library comes
# under the GPL with an exception that lets a program built by GCC carry it under
# terms of its own choice; its notice is that exception, as GCC ships it.
: >"$parts_file.new"
for package in "${packages[@]}"; do
    shown=$(dpkg-query --show \
        --showformat='${Version}\t${Architecture}\t${source:Package}\t${source:Version}\t${Built-Using}\n' \
        "${installed_as[$package]}")
    IFS=$'\t' read -r version architecture source_package source_version built_using <<<"$shown"
    carried=''
    origin="(Debian package $package $version)"
    copyright=/usr/share/doc/$package/copyright
    gave=${files_of[$package]}
    if [[ $package =~ ^libc6-dev(-[a-z0-9]+-cross)?$ ]]; then
        [[ ", $gave, " != *", libc.a, "* ]] ||
            die "The program links the GNU C Library statically ($gave). Its LGPL would then ask whoever passes the program on to give its users the means to relink it: link it dynamically, or statically against musl."
        terms=$(grep "^$machine|" "$release_root/cmake/notices/glibc-start-files.txt") ||
            die "The terms of the GNU C Library's start-up files for $machine are unknown: add them to cmake/notices/glibc-start-files.txt"
        IFS='|' read -r _ with_exception without quoted_from <<<"$terms"
        spdx=LGPL-2.1-or-later carried=glibc
        summarise "Start-up files of the GNU C Library $origin: $gave. The program calls the library " \
            "itself in the system's libc.so.6 and carries none of its other code. The library puts these " \
            "files under the GNU Lesser General Public License, version 2.1 or later. The sources of " \
            "$with_exception add an exception giving unlimited permission to link them into other " \
            "programs, which Debian's copyright file does not give and which is quoted below from those " \
            "sources. $without under the LGPL alone."
        # The exception, verbatim from glibc's source (Debian: apt-get source glibc).
        {
            printf '\n==== The GNU C Library'\''s start-up files: %s\n\n' "$copyright"
            cat "$copyright"
            printf '\nThe exception, as glibc'\''s source gives it in the headers of\n%s;\n' "$quoted_from"
            cat "$release_root/cmake/notices/glibc-exception.txt"
        } >>"$texts"
    elif [[ $package == musl-dev ]]; then
        spdx=MIT
        summarise "musl, the C library $origin: $gave, under the MIT licence, its start-up files in the public domain."
        { printf '\n==== musl: %s\n\n' "$copyright" && cat "$copyright"; } >>"$texts"
    elif [[ $package =~ ^libgcc-[0-9]+-dev(-[a-z0-9]+-cross)?$|^gcc-mingw-w64- ]]; then
        spdx="GPL-3.0-or-later WITH GCC-exception-3.1" carried='gcc-[0-9]+'
        summarise "GCC's runtime library $origin: $gave, under the GNU General Public License, " \
            "version 3 or later, with the GCC Runtime Library Exception 3.1."
        notice=$(<"$copyright")
        first_words="GCC RUNTIME LIBRARY EXCEPTION" last_words="requirements of the license of GCC."
        [[ $notice == *"$first_words"*"$last_words"* ]] || die "$copyright does not hold the GCC Runtime Library Exception"
        exception=$first_words${notice#*"$first_words"}
        exception=${exception%%"$last_words"*}$last_words
        printf '\n==== GCC'\''s runtime library: %s, its exception\n\n%s\n' "$copyright" "$exception" >>"$texts"
    elif [[ $package =~ ^mingw-w64-.+-dev$ ]]; then
        terms="mostly under the Zope Public License 2.1 and in the public domain."
        spdx="ZPL-2.1 AND LicenseRef-public-domain"
        # The printf that the C++ compiler picks is MinGW-w64's own, under other terms.
        printf_linked=0
        if [[ $members =~ pformat|gdtoa ]]; then
            printf_linked=1
            terms+=" Its printf, which writes the report, is under other permissive licences."
            spdx+=" AND LicenseRef-MinGW-w64-printf"
        fi
        summarise "MinGW-w64's runtime $origin: $gave, $terms Its notice tells which file is under which licence."
        {
            printf '\n==== MinGW-w64'\''s runtime: %s\n\n' "$copyright"
            cat "$copyright"
            ((printf_linked == 0)) || cat <<EOF

==== MinGW-w64's printf: $copyright, as above

The printf that writes the report is MinGW-w64's own: mingw_pformat, under
Keith Marshall's licence and Lucent Technologies', and gdtoa, which converts
the numbers, under Lucent's. The notice above gives both licences.
EOF
        } >>"$texts"
    else
        die "The program links in code from the Debian package $package, whose notice is unknown: add a rule for it to release/notices.sh"
    fi
    # Scanners look advisories up by source package: a cross or MinGW-w64 build
    # names the source of the code it carries among those it was built using.
    if [[ -n $carried && ", $built_using" =~ ,\ ($carried)\ \(=\ ([^\)]+)\) ]]; then
        source_package=${BASH_REMATCH[1]} source_version=${BASH_REMATCH[2]}
    fi
    jq -nc --arg package "$package" --arg architecture "$architecture" --arg version "$version" --arg licence "$spdx" \
        --arg source "$source_package" --arg source_version "$source_version" --arg files "$gave" '$ARGS.named' \
        >>"$parts_file.new"
done

{
    printf 'Third-party code in %s\n\n' "$title"
    cat <<'EOF'
value-report's own code is under the MIT licence. Linked into the program with
it is the following code of others; each part's notice follows, as its Debian
package gives it.

EOF
    cat "$summary" "$texts"
} >"$output"
mv "$parts_file.new" "$parts_file"
