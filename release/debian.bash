# Debian's records, read: the fields of a control file, as the needs of each
# purpose in cmake/depends.control and the .buildinfo give them.
source "${BASH_SOURCE[0]%/*}/common.bash"

depends_list=$release_root/cmake/depends.control

# Prints a field of a Debian control file, its continued lines unindented, or
# fails where the file has no such field.
control_field() {
    awk -v field="$2" '/^#/ { next }
        /^[^ \t]/ { taking = index($0, field ":") == 1; if (taking) { found = 1; sub(/^[^:]*:[ \t]*/, "") } }
        taking { sub(/^[ \t]+/, ""); if ($0 != "") print }
        END { exit !found }' "$1"
}

depends_of() {
    local purpose field list=''
    local -A field_of=([build]=Build-Depends [test]=X-Test-Depends [release]=Build-Depends-Arch
        [sign]=X-Sign-Depends [develop]=X-Develop-Depends)
    for purpose; do
        field=${field_of[$purpose]:-}
        [[ -n $field ]] || die "No purpose $purpose in $depends_list: build, test, release, sign or develop"
        list+=$(control_field "$depends_list" "$field") || die "$depends_list has no field $field"
        list+=,
    done
    tr -s ' \t\n' ' ' <<<"$list" | sed -E 's/ ?, ?/, /g; s/(, )+/, /g; s/^ //; s/, ?$//'
}

# Prints the commands that install what the given purposes need, as root on a
# fresh Debian, from any folder, the architectures of any name:architecture
# added first.
install_advice() {
    local needed architectures architecture advice=
    needed=$(depends_of "$@")
    architectures=$(grep -oE ':[a-z0-9]+' <<<"$needed" | sort -u) || true # none is no error
    for architecture in $architectures; do
        advice+="dpkg --add-architecture ${architecture#:} && "
    done
    # shellcheck disable=SC2016 # the command substitution is the advice's own
    printf 'cd %q && %sapt-get update && apt-get satisfy --no-install-recommends "$(release/depends.sh %s)"\n' "$release_root" "$advice" "$*"
}

# Stops where packages that the given purposes need are missing; sets advice.
check_needs() {
    local what=$1 needed said
    advice="Install what it needs with: $(install_advice "${@:2}")"
    command -v dpkg-checkbuilddeps >/dev/null || die "$what needs dpkg-checkbuilddeps, which cannot be found." "$advice"
    needed=$(depends_of "${@:2}")
    said=$(dpkg-checkbuilddeps -d "$needed" /dev/null 2>&1) ||
        die "$what needs Debian packages that are not installed; dpkg-checkbuilddeps says:" "$said" "$advice"
}
