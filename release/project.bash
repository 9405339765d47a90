# The project's release facts, read: its name and version from project(), what
# a release ships from cmake/release-packages.txt, the options that pass them
# down, and the changelog from NEWS.md.
source "${BASH_SOURCE[0]%/*}/common.bash"

release_list=$release_root/cmake/release-packages.txt
# The maintainer of a .deb whose maker names none: no contact, not for publishing.
unnamed_maintainer="The value-report developers"

# Sets the arrays presets, kinds, machines, architectures and names (the given
# version in place of {version}), an entry a package, in the list's order.
read_release_packages() {
    local version=$1 line preset kind machine architecture name extra
    presets=() kinds=() machines=() architectures=() names=()
    while IFS= read -r line; do
        [[ -n $line && $line != \#* ]] || continue
        read -r preset kind machine architecture name extra <<<"$line"
        [[ -n $name && -z $extra && $kind =~ ^(tarball|deb|zip)$ ]] ||
            die "$release_list: expected a preset, a kind (tarball, deb or zip), a machine, an architecture and a file name in: $line"
        presets+=("$preset") kinds+=("$kind") machines+=("$machine") architectures+=("$architecture")
        names+=("${name//\{version\}/$version}")
    done <"$release_list"
}

# Sets name and version as the tree's project() gives them.
read_project() {
    local text
    text=$(<"$release_root/CMakeLists.txt")
    [[ $text =~ project\([[:space:]]*([A-Za-z0-9_.-]+)[^\)]*VERSION[[:space:]]+([0-9]+(\.[0-9]+)*) ]] ||
        die "$release_root/CMakeLists.txt: no name and version found in project()"
    name=${BASH_REMATCH[1]} version=${BASH_REMATCH[2]}
}

# Sets name, version and maintainer from the options that lead the arguments
# (--name=, --version=, --maintainer=), and arguments to the others.
take_release_options() {
    name='' version='' maintainer=''
    while [[ ${1:-} =~ ^--(name|version|maintainer)=(.*)$ ]]; do
        printf -v "${BASH_REMATCH[1]}" '%s' "${BASH_REMATCH[2]}" && shift
    done
    # shellcheck disable=SC2034 # for the script that takes them
    arguments=("$@")
}

# Stops where a maintainer is not one line of printable characters, or is named
# with no address, which Debian's policy asks for.
check_maintainer() {
    [[ $1 != *[[:cntrl:]]* ]] || die "The maintainer ${1@Q} is not one line of printable characters: name them as 'Name <address>'"
    [[ $1 == "$unnamed_maintainer" || $1 =~ ^[^\<\>]*[^\ \<\>]\ \<[^\ \<\>@]+@[^\ \<\>]+\>$ ]] ||
        die "The maintainer \"$1\" has no address: name them as 'Name <address>'"
}

# Prints the changes of NEWS.md's newest entry, which must be the given
# version's, as a Debian changelog lists them, within its 80 columns; a line of
# another form stops it.
news_changes() {
    local version=$1 line newest='' changes=''
    while IFS= read -r line; do
        if [[ $line == "## "* ]]; then
            [[ -z $newest ]] || break
            newest=${line#"## "}
            [[ $newest == "$version" ]] ||
                die "NEWS.md's newest entry is \"## $newest\", and project() in CMakeLists.txt gives version $version: a change users can see is a new version, with its entry, in the same commit"
        elif [[ -n $newest && -n $line ]]; then
            [[ $line =~ ^(-\ |\ \ )[^\ ] && ${#line} -le 78 ]] ||
                die "NEWS.md: the entry \"## $version\" holds a line that the Debian changelog cannot take; write each change as an item, \"- \", its further lines indented by two spaces, within 78 columns:" "$line"
            if [[ $line == "- "* ]]; then changes+="  * ${line#- }"$'\n'; else changes+="    ${line#  }"$'\n'; fi
        fi
    done <"$release_root/NEWS.md"
    [[ -n $changes ]] ||
        die "NEWS.md has no entry \"## $version\" for the version that project() gives, saying what changed: add one, and commit it"
    printf '%s' "$changes"
}

# Prints the Debian changelog of the given name and version, signed at
# SOURCE_DATE_EPOCH by the given maintainer; a name with no address gets an
# empty one, as the changelog's form asks.
write_changelog() {
    local name=$1 version=$2 maintainer=$3 changes date
    [[ $maintainer == *"<"*">" ]] || maintainer+=" <>"
    changes=$(news_changes "$version")
    date=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%a, %d %b %Y %H:%M:%S +0000')
    printf '%s (%s) unstable; urgency=medium\n\n%s\n\n -- %s  %s\n' "$name" "$version" "$changes" "$maintainer" "$date"
}
