#!/bin/bash
# Makes one package of cmake/release-packages.txt: run by build.sh, which names
# the release, or alone, as RELEASING.md says, taking project()'s name and
# version. It builds afresh, sealed (see seal_environment), into the build
# folder, build/<preset> unless named, which must be new, empty or one it made:
#
#   release/package.sh [--name=<name> --version=<version>] [--maintainer='Name <address>'] <preset> [<build-folder>]
#
# Entries are in name order, every time is SOURCE_DATE_EPOCH, root owns them
# all and modes are the usual ones, whatever the filesystem, clock, user or umask.
set -euo pipefail
shopt -s inherit_errexit
source "${BASH_SOURCE[0]%/*}/debian.bash"
source "${BASH_SOURCE[0]%/*}/project.bash"
source "${BASH_SOURCE[0]%/*}/sealed.bash"
name_failures
set_release_environment
seal_environment "$@"

take_release_options "$@"
set -- "${arguments[@]}"
[[ ($# -eq 1 || $# -eq 2) && $1 != -* && ${2:-} != -* && (-z $name$version || (-n $name && -n $version)) ]] ||
    die "usage: $0 [--name=<name> --version=<version>] [--maintainer='Name <address>'] <preset> [<build-folder>]"
[[ -n $version ]] || read_project
maintainer=${maintainer:-$unnamed_maintainer}
check_maintainer "$maintainer"
preset=$1
read_release_packages "$version"
index=
for i in "${!presets[@]}"; do
    [[ ${presets[i]} != "$preset" ]] || index=$i
done
[[ -n $index ]] || die "Name a preset of cmake/release-packages.txt, one of: ${presets[*]}"
kind=${kinds[index]}
# Built afresh, so that nothing of an older build slips in.
take_work_folder "${2:-$release_root/build/$preset}"
build=$work_folder
package=$build/${names[index]} staging=$build/staging
(cd "$release_root" && cmake --preset "$preset" -B "$build" -D VALUE_REPORT_PACKAGE="$kind" \
    -D VALUE_REPORT_RELEASE="$name-$version")
cmake --build "$build"

case $kind in
deb)
    # The control file is the package's paragraph of cmake/depends.control. What
    # dpkg-shlibdeps warns, that the program is not where a source package would
    # put it, is said only when it fails.
    DESTDIR=$staging cmake --install "$build" --prefix /usr --strip
    mkdir "$build/debian" "$staging/DEBIAN"
    # The maintainer in the source paragraph, where dpkg-gencontrol looks first.
    { sed '/^Source:/q' "$depends_list" && printf 'Maintainer: %s\n' "$maintainer" && sed '1,/^Source:/d' "$depends_list"; } \
        >"$build/debian/control"
    write_changelog "$name" "$version" "$maintainer" >"$build/debian/changelog"
    gzip -9n <"$build/debian/changelog" >"$staging/usr/share/doc/$name/changelog.gz"
    if ! (cd "$build" && dpkg-shlibdeps -e"$staging/usr/bin/$name" 2>debian/shlibdeps.log); then
        said=$(<"$build/debian/shlibdeps.log")
        die "dpkg-shlibdeps failed:" "$said"
    fi
    (cd "$build" && dpkg-gencontrol -p"$name" -DArchitecture="${architectures[index]}" -P"$staging")
    (cd "$staging" && find usr -type f | LC_ALL=C sort | xargs -d '\n' md5sum) >"$staging/DEBIAN/md5sums"
    chmod -R u=rwX,go=rX "$staging"
    # dpkg-deb takes SOURCE_DATE_EPOCH only for files newer than it.
    find "$staging" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
    dpkg-deb --root-owner-group --build "$staging" "$package"
    ;;
tarball | zip)
    # Unpacked, the package makes one folder named like it.
    folder=${names[index]%.tar.gz} folder=${folder%.zip}
    cmake --install "$build" --prefix "$staging/$folder" --strip
    chmod -R u=rwX,go=rX "$staging"
    if [[ $kind == tarball ]]; then
        tar --create --sort=name --format=gnu --owner=root:0 --group=root:0 --mtime="@$SOURCE_DATE_EPOCH" \
            --directory "$staging" "$folder" | gzip -9n >"$package"
    else
        # The files alone, in name order, since a folder named would bring its
        # files in the filesystem's order; fakeroot makes root their owner.
        (cd "$staging" && find . -type f -printf '%P\n' | LC_ALL=C sort) >"$build/zip-files.txt"
        (cd "$staging" && fakeroot cmake -E tar cf "$package" --format=zip --files-from="$build/zip-files.txt")
    fi
    ;;
esac
echo "Made $package"
