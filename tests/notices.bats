# Tests of release/notices.sh, which writes the notices of what a linker's map
# says went into the program. CTest passes the script in NOTICES_SCRIPT and the
# C++ compiler, which finds the toolchain's own files, in CXX.

setup() {
    command -v dpkg-query >/dev/null || skip "the notices come from Debian's package records, and dpkg-query is not here"
    map=$BATS_TEST_TMPDIR/program.map
    notices=$BATS_TEST_TMPDIR/THIRD-PARTY-NOTICES.txt
}

# Writes a GNU ld map of a link that took the given archive members, written as
# archive(member), and loaded the given objects. The map's headings are English,
# or those of the language that $language names: the linker writes them in its
# user's language.
write_map() {
    local file
    local -a headings=("Archive member included to satisfy reference by file (symbol)" "Discarded input sections"
        "Linker script and memory map")
    case ${language:-English} in
    English) ;;
    French) headings=("Membre d'archive inclu pour satisfaire la référence par fichier (symbole)"
        "Sections d'entrée éliminées" "Script de l'éditeurs de liens and table de projection mémoire") ;;
    *) echo "the test asks for headings in a language it does not know: $language"; return 1 ;;
    esac
    echo "${headings[0]}" >"$map"
    for file in "$@"; do
        [[ $file == *.a\(*\) ]] && printf '\n%s\n                              main.o (symbol)\n' "$file" >>"$map"
    done
    # binutils 2.44 notes the properties it merged, naming an object and a member
    # that the lists give.
    local object member
    for file in "$@"; do
        [[ $file != *.o || -n ${object:-} ]] || object=$file
        [[ $file != *.a\(*\) || -n ${member:-} ]] || member=$file
    done
    [[ -z ${object:-} || -z ${member:-} ]] ||
        echo "Removed property 0xc0000002 to merge $object (not found) and $member (0x3)" >>"$map"
    printf '\n%s\n\n%s\n\n' "${headings[1]}" "${headings[2]}" >>"$map"
    for file in "$@"; do
        [[ $file == *.o ]] && echo "LOAD $file" >>"$map"
    done
    echo "LOAD $BATS_TEST_TMPDIR/build/main.o" >>"$map" # the build's own, which needs no notice
}

# Runs the script on the map; $said is what it said, on one line.
write_notices() {
    status=0
    mkdir -p "$BATS_TEST_TMPDIR/build"
    said=$("$NOTICES_SCRIPT" "$map" "$BATS_TEST_TMPDIR/build" "$("$CXX" -dumpmachine | cut -d- -f1)" \
        "value-report for a test" "$notices" "$BATS_TEST_TMPDIR/parts.txt" 2>&1) || status=$?
    said=$(tr -s '[:space:]' ' ' <<<"$said")
}

# Runs the script on the map, and checks that it stops, writing no notices and
# saying the given words; the first argument says what the map holds, for the
# message.
assert_notices_refused() {
    rm -f "$notices"
    write_notices
    if [[ $status -eq 0 || $said != *"$2"* || -e $notices ]]; then
        echo "with $1: status $status, said: $said"
        echo "expected a failure saying: $2, and no notices"
        return 1
    fi
}

# Prints the path of a toolchain file as the given compiler finds it.
toolchain_file() {
    "$1" -print-file-name="$2"
}

@test "the notices give a part for each thing that each kind of link brings in, and no others" {
    local musl=/usr/lib/x86_64-linux-musl mingw=x86_64-w64-mingw32-g++
    local -a unavailable=()
    [[ -f $musl/libc.a ]] || unavailable+=("static musl (no musl-dev)")
    command -v "$mingw" >/dev/null || unavailable+=("MinGW-w64 (no $mingw)")
    # kind | what its map shows linked in | the headings of the parts, sorted
    local -a cases=(
        "static musl|$musl/rcrt1.o $musl/crti.o $(toolchain_file "$CXX" crtbeginS.o) $musl/libc.a(printf.lo)
            $(toolchain_file "$CXX" crtendS.o) $musl/crtn.o
            |GCC's runtime library;musl"
        "dynamic glibc|$(toolchain_file "$CXX" Scrt1.o) $(toolchain_file "$CXX" crti.o)
            $(toolchain_file "$CXX" crtbeginS.o) $(toolchain_file "$CXX" crtendS.o) $(toolchain_file "$CXX" crtn.o)
            |GCC's runtime library;The GNU C Library's start-up files"
        "MinGW-w64|$(toolchain_file "$mingw" crt2.o) $(toolchain_file "$mingw" libmingw32.a)(gccmain.o)
            $(toolchain_file "$mingw" libmingwex.a)(lib64_libmingwex_a-mingw_pformat.o)
            $(toolchain_file "$mingw" libmsvcrt.a)(acrt_iob_func.o) $(toolchain_file "$mingw" libgcc.a)(_ctors.o)
            |GCC's runtime library;MinGW-w64's printf;MinGW-w64's runtime"
        "MinGW-w64 without its printf|$(toolchain_file "$mingw" crt2.o) $(toolchain_file "$mingw" libmingw32.a)(gccmain.o)
            $(toolchain_file "$mingw" libmsvcrt.a)(acrt_iob_func.o)
            |MinGW-w64's runtime"
    )
    local entry kind linked expected headings long language english
    for entry in "${cases[@]}"; do
        IFS='|' read -r kind linked expected <<<"${entry//$'\n'/ }"
        [[ " ${unavailable[*]} " != *" ${kind%% *} "* ]] || continue
        read -r expected <<<"$expected" # trims the spaces around it
        # The linker's user's language, which names the map's headings, changes nothing.
        for language in English French; do
            # shellcheck disable=SC2086 # the list of files splits on spaces
            write_map $linked
            write_notices
            [[ $status -eq 0 ]] || { echo "$kind, a map in $language: the notices script failed: $said"; return 1; }
            headings=$(sed -n 's/^==== \([^:]*\):.*/\1/p' "$notices" | LC_ALL=C sort | paste -sd';')
            [[ $headings == "$expected" ]] ||
                { echo "$kind, a map in $language: the notices give the parts: $headings"; echo "expected: $expected"; return 1; }
            if [[ $language == English ]]; then english=$(<"$notices"); fi
        done
        [[ $(<"$notices") == "$english" ]] || { echo "$kind: a map in French gives other notices than one in English"; return 1; }
        # A CMake list run into the text leaves a semicolon glued to the word after it.
        if grep -nE ';[^ ]' "$notices"; then echo "$kind: a list's separator is left in the notices"; return 1; fi
        long=$(sed '/^====/,$d' "$notices" | awk 'length > 80') || true
        [[ -z $long ]] || { echo "$kind: the summary runs past 80 columns: $long"; return 1; }
    done
    ((${#unavailable[@]} == 0)) || skip "the other kinds passed; not tried here: ${unavailable[*]}"
}

@test "code of unknown origin, or the GNU C Library linked statically, stops the notices and says why" {
    local orphan=$BATS_TEST_TMPDIR/orphan.o
    : >"$orphan"
    local -a cases=(
        "$(toolchain_file "$CXX" libstdc++.a)(ios_init.o)|whose notice is unknown"
        "$orphan|Cannot tell which Debian package holds"
        "$(toolchain_file "$CXX" libc.a)(printf.o)|links the GNU C Library statically"
    )
    local entry
    for entry in "${cases[@]}"; do
        write_map "${entry%%|*}"
        assert_notices_refused "${entry%%|*} linked in" "${entry#*|}" || return 1
    done
}

@test "a map that shows nothing the script can read, or members in a form it cannot, stops the notices and says why" {
    # what the map is | what the refusal must say
    local -a cases=(
        "empty|shows nothing linked in"
        "lld's, which names no file at the start of a line|shows nothing linked in"
        "a GNU ld map naming an archive by a relative path|in a form that this script cannot read"
        "a GNU ld map whose note on merged properties names a listed member, then one the list does not give|in a form that this script cannot read"
    )
    local entry kind libgcc
    libgcc=$(toolchain_file "$CXX" libgcc.a)
    for entry in "${cases[@]}"; do
        kind=${entry%%|*}
        case $kind in
        empty) : >"$map" ;;
        lld*) printf '%s\n' "             VMA              LMA     Size Align Out     In      Symbol" \
            "          201000           201000       26    16         /usr/lib/x86_64-linux-musl/libc.a(printf.lo):(.text)" \
            >"$map" ;;
        *relative*) write_map "$(toolchain_file "$CXX" crtbeginS.o)" && sed -i '1a lib/libc.a(printf.lo)' "$map" ;;
        *"merged properties"*)
            write_map "$(toolchain_file "$CXX" crtbeginS.o)" "$libgcc(_muldi3.o)" &&
                sed -i "2a Removed property 0xc0000002 to merge $libgcc(_muldi3.o) (0x3) and $libgcc(_divdi3.o) (not found)" "$map"
            ;;
        *) echo "the table names a map it does not know: $kind"; return 1 ;;
        esac
        assert_notices_refused "a map that is $kind" "${entry#*|}" || return 1
    done
}

@test "where dpkg tells of diverted files, by a package or local, the notices still name each linked part's own package" {
    local real
    real=$(command -v dpkg-query)
    # A dpkg-query that answers, before its own answer, as dpkg does where every
    # file asked of is diverted: by binutils-multiarch, and by the local admin.
    mkdir -p "$BATS_TEST_TMPDIR/bin"
    # shellcheck disable=SC2016 # the stub's own variables
    printf '%s\n' '#!/bin/sh' 'if [ "$1" = --search ]; then' '    for path in "$@"; do' \
        '        [ "$path" = --search ] || printf "diversion by binutils-multiarch from: %s\ndiversion by binutils-multiarch to: %s.single\nlocal diversion from: %s\nlocal diversion to: %s.distrib\n" "$path" "$path" "$path" "$path"' \
        '    done' 'fi' "exec $real \"\$@\"" >"$BATS_TEST_TMPDIR/bin/dpkg-query"
    chmod +x "$BATS_TEST_TMPDIR/bin/dpkg-query"
    write_map "$(toolchain_file "$CXX" Scrt1.o)" "$(toolchain_file "$CXX" crtbeginS.o)"
    PATH=$BATS_TEST_TMPDIR/bin:$PATH write_notices
    [[ $status -eq 0 ]] || { echo "with diversions, the notices script failed: $said"; return 1; }
    local headings
    headings=$(sed -n 's/^==== \([^:]*\):.*/\1/p' "$notices" | LC_ALL=C sort | paste -sd';')
    [[ $headings == "GCC's runtime library;The GNU C Library's start-up files" ]] ||
        { echo "with diversions, the notices give the parts: $headings"; return 1; }
    if grep -n diversion "$BATS_TEST_TMPDIR/parts.txt"; then echo "the parts take dpkg's lines of diversions for packages"; return 1; fi
}
