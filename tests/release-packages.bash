# Reads cmake/release-packages.txt for the package tests and the benchmark, and
# takes packages apart as their users would.

# Sets the arrays presets, kinds, machines, architectures and names (the file
# names, with the given version in place of {version}), one entry a package, in
# the list's order.
read_release_packages() {
    local root version=$1 preset kind machine architecture name
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    presets=() kinds=() machines=() architectures=() names=()
    while read -r preset kind machine architecture name; do
        [[ -n $preset && $preset != \#* ]] || continue
        presets+=("$preset") kinds+=("$kind") machines+=("$machine") architectures+=("$architecture")
        names+=("${name//\{version\}/$version}")
    done <"$root/cmake/release-packages.txt"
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
