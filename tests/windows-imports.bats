# Checks the Windows build without running it, so the 32-bit build is covered on
# hosts that cannot run it. CTest passes the program's path in VALUE_REPORT and the
# toolchain's objdump in OBJDUMP.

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
