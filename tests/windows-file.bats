# Checks the Windows program file without running it, so that a build no host here
# can run is still covered. CTest passes the program's path in VALUE_REPORT, the
# toolchain's objdump in OBJDUMP, the project's version and description, the
# licence in VALUE_REPORT_LICENCE, and a do-nothing program built the same way in
# VALUE_REPORT_PROBE.

# Prints the functions that reach the environment among those that a Windows
# program imports, one a line, sorted.
environment_imports() {
    "$OBJDUMP" -p "$1" | awk '/^\tDLL Name:/ { dll = 1; next } dll && NF >= 3 { print $3 }' |
        grep -xiE '_?w?getenv(_s)?|_?_?p?_?_?w?environ|_?_?p___w?initenv|GetEnvironment(Variable|Strings)[AW]?|_?w?dupenv_s' |
        sort -u || true # none is the usual answer
}

@test "the Windows program needs no DLL beyond those Windows ships" {
    local headers imports dll
    headers=$("$OBJDUMP" -p "$VALUE_REPORT")
    imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
    [[ -n $imports ]] || { echo "objdump listed no imported DLL"; return 1; }
    while read -r dll; do
        case ${dll,,} in
        kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
        *) echo "imports $dll, which Windows does not ship"; return 1 ;;
        esac
    done <<<"$imports"
}

@test "the Windows program's file properties give its name, version, description and copyright" {
    local -A expected=(
        [FileDescription]=$VALUE_REPORT_DESCRIPTION
        [FileVersion]=$VALUE_REPORT_VERSION
        [ProductName]=value-report
        [ProductVersion]=$VALUE_REPORT_VERSION
        [OriginalFilename]=value-report.exe
        [LegalCopyright]=$(grep -m1 '^Copyright ' "$VALUE_REPORT_LICENCE")
    )
    local -A found=()
    local key=
    # The version resource holds each property as a UTF-16 name, then its value.
    while IFS= read -r text; do
        [[ -n $key ]] && { found[$key]=$text; key=; continue; }
        [[ -v expected[$text] ]] && key=$text
    done < <(strings -a -el "$VALUE_REPORT")
    for key in "${!expected[@]}"; do
        [[ ${found[$key]-} == "${expected[$key]}" ]] ||
            { echo "$key: '${found[$key]-}', expected '${expected[$key]}'"; return 1; }
    done
}

@test "the Windows program asks for address-space randomisation and a non-executable stack" {
    local headers flag
    headers=$("$OBJDUMP" -p "$VALUE_REPORT")
    for flag in DYNAMIC_BASE NX_COMPAT; do
        grep -qw "$flag" <<<"$headers" || { echo "its DllCharacteristics lack $flag"; return 1; }
    done
}

@test "the Windows program imports no way of reading the environment that a do-nothing program lacks" {
    local expected extra
    expected=$(environment_imports "$VALUE_REPORT_PROBE")
    extra=$(comm -13 <(echo "$expected") <(environment_imports "$VALUE_REPORT"))
    [[ -z $extra ]] || { echo "it imports, unlike a do-nothing program: $extra"; return 1; }
}
