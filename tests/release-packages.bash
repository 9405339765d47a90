# Takes the packages of a release apart as their users would, for the package
# tests and the benchmark, with the release scripts' own readers of the list of
# packages, of Debian's records and of link maps.

source "$(dirname "${BASH_SOURCE[0]}")/../release/debian.bash"
source "$(dirname "${BASH_SOURCE[0]}")/../release/project.bash"
source "$(dirname "${BASH_SOURCE[0]}")/../release/link-map.bash"

# Prints what file(1) says of a program, naming the 32-bit x86 machine as file
# 5.46 and later do ("Intel i386"), not as older versions did ("Intel 80386").
described() {
    file -b "$1" | sed 's/Intel 80386/Intel i386/'
}

# Unpacks a package into a folder: a .deb as dpkg would install it, but into that
# folder and not the system's package records.
unpack_package() {
    local package into=$2
    package=$(realpath "$1")
    mkdir -p "$into"
    case $package in
    *.deb) dpkg-deb -x "$package" "$into" ;;
    *) (cd "$into" && cmake -E tar xf "$package") ;;
    esac
}

# Prints the path of the program in a package of the given kind unpacked into the
# given folder.
packaged_program() {
    local kind=$1 into=$2
    local -a found
    case $kind in
    tarball) found=("$into"/*/bin/value-report) ;;
    deb) found=("$into"/usr/bin/value-report) ;;
    zip) found=("$into"/*/value-report.exe) ;;
    *) echo "no program is known for a package of kind $kind" >&2 && return 1 ;;
    esac
    [[ ${#found[@]} -eq 1 && -f ${found[0]} ]] || { echo "no program in the $kind unpacked into $into" >&2; return 1; }
    echo "${found[0]}"
}
