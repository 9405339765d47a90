# Tests of cmake/Notices.cmake, which writes the notices of what a linker's map
# says went into the program. CTest passes the script in NOTICES_SCRIPT and the
# C++ compiler, which finds the toolchain's own libraries, in CXX.

setup() {
    command -v dpkg-query >/dev/null || skip "the notices come from Debian's package records, and dpkg-query is not here"
    map=$BATS_TEST_TMPDIR/program.map
    notices=$BATS_TEST_TMPDIR/THIRD-PARTY-NOTICES.txt
}

# Writes a GNU ld map in which the given archives each gave a member and the given
# objects were loaded.
write_map() {
    local file
    echo "Archive member included to satisfy reference by file (symbol)" >"$map"
    for file in "$@"; do
        [[ $file == *.a ]] && printf '\n%s(member.o)\n                              main.o (symbol)\n' "$file" >>"$map"
    done
    printf '\nDiscarded input sections\n\nLinker script and memory map\n\n' >>"$map"
    for file in "$@"; do
        [[ $file == *.o ]] && echo "LOAD $file" >>"$map"
    done
    echo "LOAD $BATS_TEST_TMPDIR/build/main.o" >>"$map" # the build's own, which needs no notice
}

# Runs the script on the map; $said is what it said, on one line, as CMake wraps it.
write_notices() {
    status=0
    said=$(cmake -DMAP="$map" -DBUILD_DIR="$BATS_TEST_TMPDIR/build" -DTITLE="value-report for a test" \
        -DOUTPUT="$notices" -P "$NOTICES_SCRIPT" 2>&1) || status=$?
    said=$(tr -s '[:space:]' ' ' <<<"$said")
}

@test "the notices name the C library and GCC's runtime linked in, with the LGPL's full text" {
    write_map "$("$CXX" -print-file-name=libc.a)" "$("$CXX" -print-libgcc-file-name)"
    write_notices
    [[ $status -eq 0 ]] || { echo "Notices.cmake failed: $said"; return 1; }
    local part
    for part in "- The GNU C Library (Debian package" "- GCC's runtime library (Debian package" \
        "GNU LESSER GENERAL PUBLIC LICENSE" "GCC RUNTIME LIBRARY EXCEPTION"; do
        grep -qF -- "$part" "$notices" || { echo "the notices lack: $part"; return 1; }
    done
    ! grep -q "MinGW" "$notices" || { echo "the notices name MinGW-w64, which is not linked in"; return 1; }
}

@test "code of a package with no known notice, or of none, stops the notices and says why" {
    local orphan=$BATS_TEST_TMPDIR/orphan.o
    : >"$orphan"
    local -a cases=(
        "$("$CXX" -print-file-name=libstdc++.a)|whose notice is unknown"
        "$orphan|Cannot tell which Debian package holds"
    )
    local entry
    for entry in "${cases[@]}"; do
        write_map "${entry%%|*}"
        rm -f "$notices"
        write_notices
        if [[ $status -eq 0 || $said != *"${entry#*|}"* || -e $notices ]]; then
            echo "with ${entry%%|*} linked in: status $status, said: $said"
            echo "expected a failure saying: ${entry#*|}, and no notices"
            return 1
        fi
    done
}
