# Tests of what ships, on a release that tests/make-release.sh made from a clone of
# the last commit. CTest passes its folder in RELEASE and the project's version in
# VALUE_REPORT_VERSION. Each case goes through the packages that
# cmake/release-packages.txt lists, by their kind.

# shellcheck disable=SC2154 # the variables that the loaded helpers set, which shellcheck does not follow
load release-packages

setup() {
    dist=$RELEASE/value-report/dist
    # Each package made again alone, where the cases read how a build made it.
    builds=$RELEASE/builds
    read_release_packages "$VALUE_REPORT_VERSION"
}

# Fails the case with the given message.
fail() {
    echo "$*"
    return 1
}

# Prints the folder of a package unpacked into the given folder that holds its
# documents.
documents_folder() {
    local kind=$1 into=$2 program
    case $kind in
    tarball) program=$(packaged_program "$kind" "$into") && echo "$(dirname "$program")/../share/doc/value-report" ;;
    deb) echo "$into/usr/share/doc/value-report" ;;
    zip) program=$(packaged_program "$kind" "$into") && dirname "$program" ;;
    *) echo "no documents folder is known for a package of kind $kind" >&2 && return 1 ;;
    esac
}

@test "SHA256SUMS holds the right sum of every file of the release, and dist/ holds no other" {
    local listed held expected
    (cd "$dist" && sha256sum --check --strict SHA256SUMS) || fail "the sums do not match the files"
    # The packages that the list gives, the source archive and the records, in name order.
    expected=$(printf '%s\n' "${names[@]}" value-report-"$VALUE_REPORT_VERSION"{.tar.gz,.buildinfo,.cdx.json} | LC_ALL=C sort)
    listed=$(cut -d' ' -f3 "$dist/SHA256SUMS")
    [[ $listed == "$expected" ]] || fail "SHA256SUMS lists:"$'\n'"$listed"$'\n'"expected:"$'\n'"$expected"
    held=$(find "$dist" -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
    [[ $held == "$(printf '%s\n' "$expected" SHA256SUMS | LC_ALL=C sort)" ]] || fail "dist/ holds:"$'\n'"$held"
}

@test "each program is stripped, of its package's kind and machine, and hardened" {
    local i program kind description headers dynamic sections size_bar compile option
    for i in "${!presets[@]}"; do
        program=$(packaged_program "${kinds[i]}" "$RELEASE/unpacked/${presets[i]}")
        kind=${kinds[i]}
        description=$(described "$program")
        [[ $description == *"${machines[i]}"* ]] || fail "${names[i]}: not a ${machines[i]} program: $description"
        case $kind in
        tarball | deb)
            headers=$(readelf -lW "$program")
            dynamic=$(readelf -d "$program")
            sections=$(readelf -SW "$program")
            [[ $dynamic == *BIND_NOW* ]] || fail "${names[i]}: not linked with full RELRO (-z now)"
            grep -qE 'GNU_STACK.* RW ' <<<"$headers" || fail "${names[i]}: does not ask for a non-executable stack"
            [[ $sections != *.comment* ]] || fail "${names[i]}: keeps the compiler's .comment section"
            # Control-flow protection is -fcf-protection on x86, branch protection on ARM.
            # The build's own record of how it compiled main.cpp, whatever its generator.
            compile=$(grep -F '"command":' "$builds/${presets[i]}/compile_commands.json" |
                grep -F 'main.cpp') || fail "${names[i]}: its build recorded no compile command of main.cpp"
            [[ $compile == *" -fstack-protector-strong "* ]] || fail "${names[i]}: compiled without the stack protector"
            [[ $compile == *" -fstack-clash-protection "* ]] || fail "${names[i]}: compiled without stack clash protection"
            [[ $compile == *" -fcf-protection "* || $compile == *" -mbranch-protection=standard "* ]] ||
                fail "${names[i]}: compiled without control-flow protection: $compile"
            ;;
        esac
        case $kind in
        tarball)
            # Static against musl: it runs on any Linux and holds no glibc code.
            [[ $description == *"static-pie linked"*", stripped" ]] || fail "${names[i]}: not a stripped static PIE: $description"
            [[ $headers != *INTERP* ]] || fail "${names[i]}: names a program interpreter"
            [[ $dynamic != *NEEDED* ]] || fail "${names[i]}: needs shared libraries"
            ! grep -qai glibc "$program" || fail "${names[i]}: holds glibc code"
            # aarch64 aligns each segment to 64 KiB in the file, for kernels with pages
            # that large, so there the program cannot be smaller than 64 KiB and its code.
            case ${machines[i]} in
            aarch64) size_bar=$((96 * 1024)) ;;
            *) size_bar=$((64 * 1024)) ;;
            esac
            (($(stat -c %s "$program") <= size_bar)) || fail "${names[i]}: more than $((size_bar / 1024)) KiB"
            ;;
        deb)
            # Linked as Debian links its own: dynamically against the system's C library.
            [[ $description == *"dynamically linked"*", stripped" ]] || fail "${names[i]}: not a stripped dynamic program: $description"
            [[ $dynamic == *'NEEDED'*'[libc.so.6]'* ]] || fail "${names[i]}: does not need libc.so.6"
            [[ $(dpkg-deb --field "$dist/${names[i]}" Depends) == libc6* ]] || fail "${names[i]}: does not depend on libc6"
            # A program with no library interface may satisfy a package of any architecture.
            [[ $(dpkg-deb --field "$dist/${names[i]}" Multi-Arch) == foreign ]] || fail "${names[i]}: is not Multi-Arch: foreign"
            # A main with no buffer gives a stack protector, or stack clash protection,
            # nothing to guard, so these checks cannot see the flags, and the start-up
            # files that Debian 12 links in carry no control-flow marking; the compile
            # line shows them all above. Newer versions check more, each with its option.
            command -v hardening-check >/dev/null || skip "hardening-check (devscripts) is not installed"
            local -a unseen=(--nostackprotector --nocfprotection)
            for option in --nostackclash --nobranchprotection; do
                [[ $(hardening-check --help 2>&1) != *"$option"* ]] || unseen+=("$option")
            done
            hardening-check "${unseen[@]}" "$program" || fail "${names[i]}: not hardened"
            ;;
        zip)
            [[ $description == PE32*"(console)"* ]] || fail "${names[i]}: not a Windows console program: $description"
            [[ $(x86_64-w64-mingw32-objdump -t "$program") == *"no symbols"* ]] || fail "${names[i]}: not stripped"
            ;;
        *) fail "${names[i]}: a package of a kind the case does not know: $kind" ;;
        esac
    done
}

@test "each package carries the project's README, news and licence, and the notices of what its program links in" {
    local i kind folder documents notices expected document source=$RELEASE/value-report named
    for i in "${!presets[@]}"; do
        kind=${kinds[i]}
        folder=$(documents_folder "$kind" "$RELEASE/unpacked/${presets[i]}")
        # The headings of the notices' parts, by the kind of link each package's program has.
        case $kind in
        tarball)
            documents="README.md NEWS.md LICENSE THIRD-PARTY-NOTICES.txt"
            expected=$'GCC\'s runtime library\nmusl'
            ;;
        deb)
            documents="README.md.gz NEWS.md copyright changelog.gz THIRD-PARTY-NOTICES.txt.gz"
            expected=$'GCC\'s runtime library\nThe GNU C Library\'s start-up files'
            [[ ! -e $folder/LICENSE ]] || fail "${names[i]}: carries LICENSE beside its copyright file"
            [[ $(zcat "$folder/changelog.gz" | head -1) == "value-report ($VALUE_REPORT_VERSION) "* ]] ||
                fail "${names[i]}: the Debian changelog does not begin with version $VALUE_REPORT_VERSION"
            ;;
        zip)
            documents="README.md NEWS.md LICENSE THIRD-PARTY-NOTICES.txt"
            expected=$'GCC\'s runtime library\nMinGW-w64\'s printf\nMinGW-w64\'s runtime'
            ;;
        *) fail "${names[i]}: a package of a kind the case does not know: $kind" ;;
        esac
        for document in $documents; do
            [[ -f $folder/$document ]] || fail "${names[i]}: no $document"
        done
        # The released commit's own documents, byte for byte, a large one gzip'd in the .deb.
        for document in README.md NEWS.md LICENSE; do
            [[ " $documents " != *" $document"[\ .]* ]] || zcat -f "$folder/$document"* | cmp - "$source/$document" ||
                fail "${names[i]}: its $document is not the released commit's"
        done
        notices=$(zcat -f "$folder"/THIRD-PARTY-NOTICES.txt* | sed -n 's/^==== \([^:]*\):.*/\1/p' | LC_ALL=C sort)
        [[ $notices == "$expected" ]] ||
            fail "${names[i]}: the notices give the parts: ${notices//$'\n'/; }"$'\n'"expected: ${expected//$'\n'/; }"
        # shellcheck disable=SC2013 # the names hold no spaces
        for named in $(zcat -f "$folder"/*.md* | grep -ohE 'value-report[-_][0-9]+\.[0-9]+\.[0-9]+'); do
            [[ $named == value-report?"$VALUE_REPORT_VERSION" ]] || fail "${names[i]}: its documents name $named"
        done
        [[ -z $(find "$RELEASE/unpacked/${presets[i]}" -path '*lintian*') ]] || fail "${names[i]}: carries lintian overrides"
    done
}

@test "the Debian package's manual page renders without warnings and names the version" {
    local i page rendered warnings=$BATS_TEST_TMPDIR/warnings text
    command -v man >/dev/null || skip "man (man-db) is not installed"
    for i in "${!presets[@]}"; do
        [[ ${kinds[i]} == deb ]] || continue
        page=$RELEASE/unpacked/${presets[i]}/usr/share/man/man1/value-report.1.gz
        rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$warnings")
        [[ ! -s $warnings ]] || fail "man warns about $page: $(<"$warnings")"
        for text in "EXIT STATUS" "DIAGNOSTICS" "value-report: write error: reason"; do
            [[ $rendered == *"$text"* ]] || fail "the manual page does not show: $text"
        done
        [[ $(tail -1 <<<"$rendered") == "value-report $VALUE_REPORT_VERSION "* ]] ||
            fail "the manual page's footer does not name value-report $VALUE_REPORT_VERSION: $(tail -1 <<<"$rendered")"
    done
}

# Prints the kinds of what lintian says of a package, at every level, one a line,
# sorted. It fails when lintian does, or finds anything, so that a lintian that
# cannot run never passes for one that found nothing.
lintian_tags() {
    local said status=0
    said=$(lintian --pedantic -I -E --fail-on error,warning,info,pedantic,experimental "$1" 2>/dev/null) || status=$?
    sed -nE 's/^[EWIPX]: [^ ]+ ([^ ]+).*/\1/p' <<<"$said" | LC_ALL=C sort -u
    return "$status"
}

@test "a release without a maintainer contact or a signing key says at its end that its packages name none, it is unsigned, and the one command that publishes it" {
    local said
    said=$(tail -5 "$RELEASE/release.log")
    [[ $said == *"name no maintainer contact"*"is not signed"*$'\n'"  release/release.sh --maintainer='Your Name <you@example.org>' --signing-key=<fingerprint> --replace-dist" ]] ||
        fail "the release ended saying:"$'\n'"$said"
}

# Runs the verify command of the release's own checkout on the release in the
# given folder, working in a folder of the case's own; $said is what it
# wrote.
verify_release() {
    status=0
    said=$("$RELEASE/value-report/release/verify.sh" --work="$BATS_TEST_TMPDIR/verify" "$1" 2>&1) || status=$?
}

@test "lintian says of the Debian package only that it has no maintainer contact, and nothing once a release names one, which verifies whole" {
    local i said name clone=$BATS_TEST_TMPDIR/value-report
    command -v lintian >/dev/null || skip "lintian is not installed"
    for i in "${!presets[@]}"; do
        [[ ${kinds[i]} == deb ]] || continue
        said=$(lintian_tags "$dist/${names[i]}") || true # it finds the missing contact
        [[ $said == $'bogus-mail-host-in-debian-changelog\nmalformed-contact' ]] ||
            fail "without a contact, lintian says: ${said//$'\n'/, }; expected the two tags of the missing contact"
    done
    # A release that names its maintainer, as a publisher makes one, over an older one.
    git clone -q "$RELEASE/value-report" "$clone"
    mkdir "$clone/dist" && echo "an older release" >"$clone/dist/value-report_0.9.0_amd64.deb"
    "$clone/release/release.sh" --maintainer='Your Name <you@example.org>' --replace-dist >"$BATS_TEST_TMPDIR/said" 2>&1 ||
        fail "the release failed: $(tail -5 "$BATS_TEST_TMPDIR/said")"
    [[ ! -e $clone/dist/value-report_0.9.0_amd64.deb ]] || fail "the release kept the older one in dist/"
    for i in "${!presets[@]}"; do
        [[ ${kinds[i]} == deb ]] || continue
        [[ $(dpkg-deb --field "$clone/dist/${names[i]}" Maintainer) == "Your Name <you@example.org>" ]] ||
            fail "${names[i]}: names the maintainer: $(dpkg-deb --field "$clone/dist/${names[i]}" Maintainer)"
        said=$(lintian_tags "$clone/dist/${names[i]}") || fail "with a contact, lintian says: ${said//$'\n'/, }"
    done
    # Built again from its source archive, with the maintainer its .debs name, every
    # package is the same, and so is the source archive made again from the clone.
    verify_release "$clone/dist"
    [[ $status -eq 0 ]] || fail "the release that names its maintainer does not verify against itself:"$'\n'"$said"
    for name in "${names[@]}" "value-report-$VALUE_REPORT_VERSION".{buildinfo,cdx.json}; do
        [[ $said == *"$name: the same bytes, made again"* ]] || fail "the verify command said nothing of $name:"$'\n'"$said"
    done
    [[ $said == *"value-report-$VALUE_REPORT_VERSION.tar.gz: the same bytes, made again from commit"* ]] ||
        fail "the verify command did not make the source archive again:"$'\n'"$said"
}

teardown() {
    local mount
    for mount in ${mounts[@]+"${mounts[@]}"}; do
        fusermount -u "$mount" 2>/dev/null || umount "$mount" 2>/dev/null || true
    done
}

# The names of the compilers that a release's presets might call, in the order
# that a builder's wrappers and alternatives would take their place.
compiler_names=(c++ g++ x86_64-linux-gnu-g++ aarch64-linux-gnu-g++ i686-w64-mingw32-g++ x86_64-w64-mingw32-g++)

# Makes a locale of the given name (language_TERRITORY.UTF-8) in the case's own
# folder, for LOCPATH. Skips the case, saying why, where none can be made; fails
# it where one is made but does not take effect, since the case would then prove
# nothing.
make_locale() {
    local locales=$BATS_TEST_TMPDIR/locales said
    command -v localedef >/dev/null || skip "localedef, which makes the locales, is not installed"
    mkdir -p "$locales"
    # localedef may fail over warnings about a locale it has made all the same.
    said=$(localedef -i "${1%.UTF-8}" -f UTF-8 "$locales/$1" 2>&1) || [[ -f $locales/$1/LC_NUMERIC ]] ||
        skip "localedef cannot make the locale $1 here (package locales): ${said//$'\n'/ }"
    said=$(env LOCPATH="$locales" LC_ALL="$1" printf '%.1f' 1.5)
    [[ $said == 1,5 ]] || fail "the locale $1 made for this case does not take effect: printf wrote $said, not 1,5"
}

# Prints where each of the compilers that the alternatives name leads on this
# machine, one a line.
alternative_links() {
    local name
    for name in c++ i686-w64-mingw32-g++ x86_64-w64-mingw32-g++; do
        echo "$name: $(readlink -f "/usr/bin/$name")"
    done
}

# Makes a release of the release's commit, in a clone in the given folder (a
# path unlike the first release's), with each of the given ways in which one
# builder's machine differs from another's; sets $differences to how its
# SHA256SUMS differs from the first release's, empty when they are the same.
release_varied() {
    local folder=$1 variation umask=022 name real replacement alternatives host_links=""
    local -a settings=() clock=() around=()
    shift
    mkdir -p "$folder"
    for variation; do
        case $variation in
        tmpfs)
            mount -t tmpfs -o size=2g tmpfs "$folder" || fail "could not mount a tmpfs on $folder"
            mounts=("$folder" ${mounts[@]+"${mounts[@]}"})
            ;;
        # disorderfs shows a folder with its directory entries in a new random order at each read.
        "shuffled directory entries")
            mkdir "$folder/entries" "$folder/shuffled"
            disorderfs -q --shuffle-dirents=yes "$folder/entries" "$folder/shuffled" ||
                fail "disorderfs could not show $folder/entries"
            mounts=("$folder/shuffled" ${mounts[@]+"${mounts[@]}"})
            folder=$folder/shuffled
            ;;
        esac
    done
    local -a clone_settings=() run=()
    [[ " $* " != *" core.autocrlf=true "* ]] || clone_settings=(-c core.autocrlf=true)
    git ${clone_settings[@]+"${clone_settings[@]}"} clone -q "$RELEASE/value-report" "$folder/value-report"
    for variation; do
        case $variation in
        tmpfs | "shuffled directory entries" | core.autocrlf=true) ;;
        # Wrappers that compile without optimising, and compress less.
        "wrappers first on PATH")
            mkdir "$folder/bin"
            for name in "${compiler_names[@]}" gzip; do
                real=$(command -v "$name") || continue
                printf '#!/bin/sh\nexec %s "$@" %s\n' "$real" "$([[ $name == gzip ]] && echo -1 || echo -O0)" \
                    >"$folder/bin/$name"
                chmod +x "$folder/bin/$name"
            done
            settings+=(PATH="$folder/bin:$PATH")
            ;;
        "a replace ref of HEAD")
            replacement=$(cd "$folder/value-report" && GIT_COMMITTER_DATE=@1500000000 git -c user.name=Replacer \
                -c user.email=replacer@example.org commit-tree "HEAD^{tree}" -m Replaced)
            git -C "$folder/value-report" replace HEAD "$replacement"
            ;;
        linux32) run=(linux32) ;;
        # The other thread model's MinGW-w64 compilers, and Clang as c++. They are
        # set in a mount namespace of the release's own, over private copies of the
        # alternatives' folders, since on the host every other build at that moment
        # would get them too. The namespace fails the release where they do not
        # take effect, which would prove nothing.
        "other compilers as the alternatives")
            alternatives=$(mktemp -d "$BATS_TEST_TMPDIR/alternatives.XXXXXX")
            cp -a /etc/alternatives "$alternatives/links"
            cp -a /var/lib/dpkg/alternatives "$alternatives/states"
            host_links=$(alternative_links)
            # shellcheck disable=SC2016 # the namespace's shell expands them
            around=(unshare --mount --propagation private -- bash -euo pipefail -c '
                copy=$1
                shift
                mount --bind "$copy/links" /etc/alternatives
                mount --bind "$copy/states" /var/lib/dpkg/alternatives
                for name in i686-w64-mingw32-g++ x86_64-w64-mingw32-g++; do
                    update-alternatives --log /dev/null --quiet --set "$name" "/usr/bin/$name-posix"
                    [[ $(readlink -f "/usr/bin/$name") == "$(readlink -f "/usr/bin/$name-posix")" ]] ||
                        { echo "$name is still $(readlink -f "/usr/bin/$name") in the namespace" >&2; exit 1; }
                done
                if update-alternatives --list c++ | grep -qx /usr/bin/clang++; then
                    update-alternatives --log /dev/null --quiet --set c++ /usr/bin/clang++
                    [[ $(readlink -f /usr/bin/c++) == "$(readlink -f /usr/bin/clang++)" ]] ||
                        { echo "c++ is still $(readlink -f /usr/bin/c++) in the namespace" >&2; exit 1; }
                fi
                exec "$@"' alternatives "$alternatives")
            ;;
        "files dated before the commit")
            find "$folder/value-report" -path "$folder/value-report/.git" -prune -o -exec touch --date=@1000000000 {} + ;;
        "umask 077") umask=077 ;;
        "another time zone") settings+=(TZ=Pacific/Kiritimati) ;;
        # Estonian sorts and writes numbers unlike C; French is for the messages.
        "another language") settings+=(LOCPATH="$BATS_TEST_TMPDIR/locales" LC_ALL=et_EE.UTF-8 LANGUAGE=fr:et) ;;
        # faketime sets the clock of every program that the release runs, but for
        # the timestamps of the files it writes, which the kernel gives.
        "the clock 400 days ahead") clock=(faketime -f +400d) ;;
        "the builder's own build settings")
            # shellcheck disable=SC2054 # the commas are the linker option's
            settings+=(CXX=clang++ CC=clang CFLAGS=-O0 CXXFLAGS=-O0 CPPFLAGS=-DCHANGED LDFLAGS=-Wl,--build-id=sha1
                GZIP=--rsyncable TAR_OPTIONS=--format=posix CMAKE_GENERATOR="Unix Makefiles" CMAKE_BUILD_TYPE=Debug
                MAKEFLAGS=-j1 DEB_BUILD_OPTIONS=nostrip)
            ;;
        # Attributes that would leave a folder out of the source archive, or change
        # its line endings, in the clone's own and in the builder's global files.
        "git attributes and settings")
            mkdir "$folder/home"
            printf '%s\n' 'bench export-ignore' '*.md text eol=crlf' >"$folder/value-report/.git/info/attributes"
            printf '%s\n' '*.txt export-ignore' '*.cpp text eol=crlf' >"$folder/home/attributes"
            git config --file "$folder/home/.gitconfig" core.attributesFile "$folder/home/attributes"
            git config --file "$folder/home/.gitconfig" core.autocrlf true
            settings+=(HOME="$folder/home")
            ;;
        *) fail "the case knows no variation $variation" ;;
        esac
    done
    (cd "$folder/value-report" && umask "$umask" && ${around[@]+"${around[@]}"} env ${settings[@]+"${settings[@]}"} \
        ${clock[@]+"${clock[@]}"} ${run[@]+"${run[@]}"} release/release.sh >"$folder/said" 2>&1) ||
        fail "the release in $folder failed: $(tail -5 "$folder/said")"
    [[ -z $host_links || $(alternative_links) == "$host_links" ]] ||
        fail "setting the alternatives for the release changed the host's:"$'\n'"$(alternative_links)"$'\n'"expected:"$'\n'"$host_links"
    differences=$(diff "$dist/SHA256SUMS" "$folder/value-report/dist/SHA256SUMS") || true
}

@test "the release gives the same bytes in another folder, on tmpfs, with shuffled directory entries, old files, another umask, zone, language, clock, build settings, git attributes and replace refs, wrappers on PATH, alternatives and linux32" {
    local -a variations=("files dated before the commit" "umask 077" "another time zone" "another language"
        "the builder's own build settings" "git attributes and settings" "wrappers first on PATH"
        "a replace ref of HEAD" core.autocrlf=true) untried=()
    local variation alone="" n=0 all said
    make_locale et_EE.UTF-8
    if command -v faketime >/dev/null; then
        variations+=("the clock 400 days ahead")
    else
        untried+=("another clock (faketime is not installed)")
    fi
    mkdir "$BATS_TEST_TMPDIR/probe"
    if mount -t tmpfs -o size=1m tmpfs "$BATS_TEST_TMPDIR/probe" 2>/dev/null; then
        umount "$BATS_TEST_TMPDIR/probe"
        variations+=(tmpfs)
    else
        untried+=("tmpfs (this host lets no tmpfs be mounted here)")
    fi
    if linux32 true 2>/dev/null; then
        variations+=(linux32)
    else
        untried+=("linux32 (this kernel refuses the personality)")
    fi
    if ((EUID != 0)); then
        untried+=("other compilers as the alternatives (setting them needs root)")
    elif ! said=$(unshare --mount --propagation private -- mount --bind /etc/alternatives /etc/alternatives 2>&1); then
        untried+=("other compilers as the alternatives (no mount namespace of the case's own to set them in: ${said//$'\n'/ })")
    else
        variations+=("other compilers as the alternatives")
    fi
    if command -v disorderfs >/dev/null && [[ -c /dev/fuse ]]; then
        variations+=("shuffled directory entries")
    else
        untried+=("shuffled directory entries (no disorderfs, or no FUSE device)")
    fi

    # One release with every variation at once; only when its bytes differ, one
    # with each alone, to name what makes them differ.
    release_varied "$BATS_TEST_TMPDIR/varied" "${variations[@]}"
    if [[ -n $differences ]]; then
        all=$differences
        for variation in "${variations[@]}"; do
            n=$((n + 1))
            release_varied "$BATS_TEST_TMPDIR/alone-$n" "$variation"
            [[ -z $differences ]] || alone+="; $variation"
        done
        printf -v variation '%s, ' "${variations[@]}"
        alone=${alone:-; none, only all together}
        fail "a release in another folder, with ${variation%, }, differs from the first:"$'\n'"$all"$'\n'"Alone, these give other bytes: ${alone#; }"
    fi
    ((${#untried[@]} == 0)) || skip "the others gave the same bytes; not tried here: ${untried[*]}"
}

# Prints "<package>:<architecture> <version>" for each Debian package that holds
# a file that the link map of a release preset's program shows linked in from
# outside its build, as the project's reader of maps takes them, asking dpkg
# twice in all.
linked_packages() {
    local owners
    read_link_map "$builds/$1/value-report.map" "$builds/$1"
    owners=$(dpkg-query --search "${linked[@]}" | grep -v '^diversion' | sed 's/: .*//; s/, /\n/g' | sort -u)
    [[ -n $owners ]] || return 1
    # shellcheck disable=SC2016 # dpkg-query's own fields
    xargs dpkg-query --show --showformat='${Package}:${Architecture} ${Version}\n' <<<"$owners" | LC_ALL=C sort -u
}

@test "the notices name each part linked in once, with its architecture's version, its full licence and only its own exceptions" {
    local i folder notices flat parts package version copyright licence count quoted machine_dir
    for i in "${!presets[@]}"; do
        folder=$(documents_folder "${kinds[i]}" "$RELEASE/unpacked/${presets[i]}")
        notices=$(zcat -f "$folder"/THIRD-PARTY-NOTICES.txt*)
        flat=$(tr -s '[:space:]' ' ' <<<"$notices")
        # The Debian package that holds each file the program took in, at its
        # architecture's version.
        parts=$(linked_packages "${presets[i]}") ||
            fail "${names[i]}: cannot tell which packages hold what its program links in"
        while read -r package version; do
            package=${package%%:*}
            count=$(grep -oF "(Debian package $package $version)" <<<"$flat" | wc -l)
            ((count == 1)) || fail "${names[i]}: the notices name $package $version $count times, not once;" \
                "their summary reads:"$'\n'"$(sed '/^====/,$d' <<<"$notices")"
            count=$(grep -oE "\(Debian package $package [^)]*\)" <<<"$flat" | wc -l)
            ((count == 1)) || fail "${names[i]}: the notices name $package with another version too"
            copyright=$(</usr/share/doc/"$package"/copyright)
            licence=$copyright
            # For GCC's runtime, the exception is its notice.
            if [[ $copyright == *"GCC RUNTIME LIBRARY EXCEPTION"* && $package == *gcc* ]]; then
                licence="GCC RUNTIME LIBRARY EXCEPTION${copyright#*GCC RUNTIME LIBRARY EXCEPTION}"
                licence="${licence%%requirements of the license of GCC.*}requirements of the license of GCC."
            fi
            [[ $notices == *"$licence"* ]] || fail "${names[i]}: the notices lack the whole of $package's licence text"
        done <<<"$parts"
        # glibc's start-up files carry an exception in the sources of some files,
        # and which differs by machine: the quote must come from this machine's.
        quoted=$(grep -A1 "The exception, as glibc's source gives it" <<<"$notices" | grep -oE 'sysdeps/[a-z0-9_]+' |
            sort -u) || true # only glibc's start-up files have one
        case ${machines[i]} in
        x86-64) machine_dir=sysdeps/x86_64 ;;
        aarch64) machine_dir=sysdeps/aarch64 ;;
        *) machine_dir= ;;
        esac
        [[ -z $quoted || $quoted == "$machine_dir" ]] ||
            fail "${names[i]}: the notices quote exceptions from $quoted, not ${machine_dir:-any} for a ${machines[i]} program"
        [[ ${kinds[i]} != deb || -n $quoted ]] || fail "${names[i]}: the notices quote no exception of glibc's start-up files"
    done
}

@test "each package's file name, its program's machine and a .deb's Architecture name the list's machine" {
    # How the file names of Linux and Windows packages spell a machine, by its
    # Debian architecture; a .deb's name gives the architecture itself.
    local -A linux=([amd64]=x86_64 [arm64]=aarch64) windows=([amd64]=win64 [i386]=win32)
    local i token expected program described cpu
    for i in "${!presets[@]}"; do
        case ${kinds[i]} in
        deb) token=${names[i]##*_} token=${token%.deb} expected=${architectures[i]} ;;
        tarball) token=${names[i]##*-linux-} token=${token%.tar.gz} expected=${linux[${architectures[i]}]:-} ;;
        zip) token=${names[i]##*-} token=${token%.zip} expected=${windows[${architectures[i]}]:-} ;;
        *) fail "${names[i]}: a package of a kind the case does not know: ${kinds[i]}" ;;
        esac
        [[ -n $expected ]] || fail "${names[i]}: the case knows no name for a ${kinds[i]} of ${architectures[i]}"
        [[ $token == "$expected" ]] ||
            fail "${names[i]}: its name says $token, cmake/release-packages.txt says ${architectures[i]} ($expected)"
        program=$(packaged_program "${kinds[i]}" "$RELEASE/unpacked/${presets[i]}")
        described=$(described "$program")
        [[ $described == *"${machines[i]}"* ]] ||
            fail "${names[i]}: cmake/release-packages.txt says ${machines[i]}, its program is: $described"
        # The processor that Debian's tools take the architecture for, against the
        # machine as file(1) names it.
        cpu=${machines[i]/x86-64/x86_64} cpu=${cpu/i386/i686}
        [[ $(dpkg-architecture -a "${architectures[i]}" -qDEB_HOST_GNU_CPU 2>/dev/null) == "$cpu" ]] ||
            fail "${names[i]}: its architecture ${architectures[i]} is not the machine of its program: $described"
        if [[ ${kinds[i]} == deb ]]; then
            [[ $(dpkg-deb --field "$dist/${names[i]}" Architecture) == "${architectures[i]}" ]] ||
                fail "${names[i]}: its Architecture is $(dpkg-deb --field "$dist/${names[i]}" Architecture)"
        fi
    done
}

@test "a .deb's Installed-Size and Depends are what Debian's own tools find, and the README names that libc6" {
    local i work said size depends readme_version
    for i in "${!presets[@]}"; do
        [[ ${kinds[i]} == deb ]] || continue
        work=$BATS_TEST_TMPDIR/${presets[i]}
        mkdir -p "$work/debian"
        printf 'Source: value-report\n\nPackage: value-report\nArchitecture: any\n' >"$work/debian/control"
        zcat "$RELEASE/unpacked/${presets[i]}/usr/share/doc/value-report/changelog.gz" >"$work/debian/changelog"
        said=$(cd "$work" && dpkg-shlibdeps -O -e"$RELEASE/unpacked/${presets[i]}/usr/bin/value-report" 2>/dev/null) ||
            fail "${names[i]}: dpkg-shlibdeps failed on its program"
        depends=${said#shlibs:Depends=}
        [[ $(dpkg-deb --field "$dist/${names[i]}" Depends) == "$depends" ]] ||
            fail "${names[i]}: Depends is $(dpkg-deb --field "$dist/${names[i]}" Depends), dpkg-shlibdeps finds $depends"
        printf 'misc:Depends=\n' >"$work/substvars"
        # Its files, with the control folder, empty, as Debian's package builds hold
        # them when the control file is written.
        dpkg-deb --raw-extract "$dist/${names[i]}" "$work/tree"
        rm "$work/tree/DEBIAN/"*
        said=$(cd "$work" && dpkg-gencontrol -T"$work/substvars" -P"$work/tree" -O 2>/dev/null) ||
            fail "${names[i]}: dpkg-gencontrol failed on its files"
        size=$(sed -n 's/^Installed-Size: //p' <<<"$said")
        [[ $(dpkg-deb --field "$dist/${names[i]}" Installed-Size) == "$size" ]] ||
            fail "${names[i]}: Installed-Size is $(dpkg-deb --field "$dist/${names[i]}" Installed-Size), dpkg-gencontrol counts $size"
        # shellcheck disable=SC2016 # the backquotes are Markdown's
        readme_version=$(grep -oE '`libc6` [0-9.]+ or later' "$BATS_TEST_DIRNAME/../README.md" | cut -d' ' -f2)
        [[ $depends == "libc6 (>= $readme_version)" ]] ||
            fail "${names[i]}: depends on $depends, and the README says libc6 ${readme_version:-(none found)} or later"
    done
}

# Prints "<package> <version>" for every part that the notices of the release's
# packages name, sorted.
parts_in_notices() {
    local i folder
    for i in "${!presets[@]}"; do
        folder=$(documents_folder "${kinds[i]}" "$RELEASE/unpacked/${presets[i]}")
        zcat -f "$folder"/THIRD-PARTY-NOTICES.txt* | tr -s '[:space:]' ' ' | grep -oE '\(Debian package [^ ]+ [^ )]+\)' |
            sed -E 's/^\(Debian package ([^ ]+) ([^ )]+)\)$/\1 \2/'
    done | LC_ALL=C sort -u
}

# Prints the source package and version of the code that the given installed
# package holds: its own source's, or for a cross or MinGW-w64 build, the glibc
# or GCC whose code it carries, as its Built-Using field names them.
source_of_code() {
    local shown carried
    shown=$(dpkg-query --show --showformat='${source:Package} ${source:Version}|${Built-Using}' "$1")
    case ${1%%:*} in
    libc6-dev-*-cross) carried=glibc ;;
    libgcc-*-cross | gcc-mingw-w64-*) carried='gcc-[0-9]+' ;;
    *) carried='' ;;
    esac
    if [[ -n $carried && ", ${shown#*|}" =~ ,\ ($carried)\ \(=\ ([^\)]+)\) ]]; then
        echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
    else
        echo "${shown%%|*}"
    fi
}

# Prints each part's package URL, as the given parser of the ecosystem reads it
# (packageurl-js, from the npm folder $modules, or python3-packageurl): type,
# namespace, name, version, architecture, distro and upstream, then the
# component's own name and version.
purls_as_read_by() {
    local said
    local -a purls
    said=$(jq -r '.components[] | select(.type == "library") | "\(.purl) \(.name) \(.version)"' "$bom")
    mapfile -t purls <<<"$said"
    case $1 in
    packageurl-js)
        # shellcheck disable=SC2016 # JavaScript's own template strings
        NODE_PATH=$modules node -e '
            const { PackageURL } = require("packageurl-js");
            for (const line of process.argv.slice(1)) {
                const [purl, name, version] = line.split(" ");
                const p = PackageURL.fromString(purl), q = p.qualifiers || {};
                console.log(`${p.type} ${p.namespace} ${p.name} ${p.version} ${q.arch} ${q.distro} ${q.upstream || "-"} ${name} ${version}`);
            }' "${purls[@]}" 2>&1
        ;;
    python3-packageurl)
        /usr/bin/python3 -c '
import sys
from packageurl import PackageURL
for line in sys.argv[1:]:
    purl, name, version = line.split(" ")
    p = PackageURL.from_string(purl)
    q = p.qualifiers
    print(p.type, p.namespace, p.name, p.version, q.get("arch"), q.get("distro"), q.get("upstream", "-"), name, version)' \
            "${purls[@]}" 2>&1
        ;;
    esac
}

# Checks each part's package URL as the given parser reads it: a Debian package
# of this Debian release, named and versioned as the bill names it, with the
# source package of its code, and its version where that differs, in upstream=.
# Skips the case where the parser is missing.
assert_purls_read_by() {
    local parts debian type namespace name version arch distro upstream bom_name bom_version source modules
    bom=$dist/value-report-$VALUE_REPORT_VERSION.cdx.json
    if [[ $1 == packageurl-js ]]; then
        command -v node >/dev/null || skip "Node.js is not installed (package nodejs)"
        modules=$(npm root -g 2>/dev/null) || modules=
        [[ -d $modules/packageurl-js ]] || skip "packageurl-js, from npm, is not installed; .ci/run installs it"
    else
        /usr/bin/python3 -c 'import packageurl' 2>/dev/null || skip "python3-packageurl is not installed; Debian 13 has it"
    fi
    debian=$(sed -n 's/^VERSION_ID="\{0,1\}\([0-9]*\)"\{0,1\}$/\1/p' /etc/os-release)
    parts=$(purls_as_read_by "$1") || fail "$1 cannot read the package URLs: $parts"
    [[ -n $parts ]] || fail "$1 read no package URL"
    while read -r type namespace name version arch distro upstream bom_name bom_version; do
        source=$(source_of_code "$name:$arch")
        if [[ ${source#* } != "$version" ]]; then source=${source/ /@}; else source=${source% *}; fi
        [[ $source != "$name" ]] || source=-
        [[ $type == deb && $namespace == debian && $name == "$bom_name" && $version == "$bom_version" &&
            -n $arch && $distro == "debian-$debian" && $upstream == "$source" ]] ||
            fail "$1 reads a part's package URL as: $type $namespace $name $version arch=$arch" \
                "distro=$distro upstream=$upstream; expected deb, debian, $bom_name $bom_version, distro debian-$debian" \
                "and upstream $source"
    done <<<"$parts"
}

@test "packageurl-js reads each part's package URL as a Debian package of this release, with its code's source package" {
    assert_purls_read_by packageurl-js
}

@test "python3-packageurl reads each part's package URL as a Debian package of this release, with its code's source package" {
    assert_purls_read_by python3-packageurl
}

@test "CycloneDX's own validator finds the bill of materials valid" {
    local modules said bom=$dist/value-report-$VALUE_REPORT_VERSION.cdx.json
    command -v node >/dev/null || skip "Node.js is not installed (package nodejs)"
    modules=$(npm root -g 2>/dev/null) || modules=
    [[ -d $modules/@cyclonedx/cyclonedx-library ]] || skip "CycloneDX's validator, from npm, is not installed; .ci/run installs it"
    said=$(NODE_PATH=$modules node -e '
        const CDX = require("@cyclonedx/cyclonedx-library");
        const text = require("fs").readFileSync(process.argv[1], "utf8");
        new CDX.Validation.JsonStrictValidator("1.6").validate(text).then(
            (errors) => { if (errors) { console.log(JSON.stringify(errors, null, 1)); process.exit(1); } },
            (error) => { console.log(String(error)); process.exit(2); });' "$bom" 2>&1) ||
        fail "CycloneDX's validator rejects the bill of materials:"$'\n'"$said"
}

@test "the bill of materials names the system and supplier, sums each released file and program, and names each part the notices name, with its code's source as Trivy reads it" {
    local bom=$dist/value-report-$VALUE_REPORT_VERSION.cdx.json said debian named name
    debian=$(sed -n 's/^VERSION_ID="\{0,1\}\([0-9]*\)"\{0,1\}$/\1/p' /etc/os-release)
    named=$(jq -r '.components[] | select(.type == "library") | "\(.name) \(.version)"' "$bom" | LC_ALL=C sort -u)
    [[ $named == "$(parts_in_notices)" ]] ||
        fail "the bill of materials names the parts:"$'\n'"$named"$'\n'"the notices name:"$'\n'"$(parts_in_notices)"
    # Trivy reads the source from the part's properties, its version in parts.
    local trivy_reads line expected_sources=()
    trivy_reads=$(jq -r '.components[] | select(.type == "library") | .arch = (.purl | capture("arch=(?<a>[^&]+)").a)
        | (.properties // [] | map({ key: .name | ltrimstr("aquasecurity:trivy:"), value }) | from_entries) as $p
        | "\(.name):\(.arch) \($p.SrcName) \(if $p.SrcEpoch then "\($p.SrcEpoch):" else "" end)\($p.SrcVersion)\(if $p.SrcRelease then "-\($p.SrcRelease)" else "" end)"' \
        "$bom")
    while read -r line; do
        expected_sources+=("${line%% *} $(source_of_code "${line%% *}")")
    done <<<"$trivy_reads"
    [[ $trivy_reads == "$(printf '%s\n' "${expected_sources[@]}")" ]] ||
        fail "Trivy reads the parts' sources as:"$'\n'"$trivy_reads"$'\n'"expected:"$'\n'"$(printf '%s\n' "${expected_sources[@]}")"
    # The supplier: the .debs' maintainer, here the developers, with no contact.
    said=$(jq -c .metadata.supplier "$bom")
    [[ $said == '{"name":"The value-report developers"}' ]] || fail "the bill of materials names the supplier: $said"
    # The system, and glibc by its CPE where a cross C library carries its start-up files.
    said=$(jq -r '.components[] | select(.type == "operating-system") | "\(.name) \(.version)"' "$bom")
    [[ $said == "debian $debian" ]] || fail "the bill of materials names the operating system: ${said:-none}"
    said=$(jq -r '.components[] | select(.name | test("^libc6-dev-.+-cross$")) | "\(.version) \(.cpe)"' "$bom")
    [[ $said =~ ^([0-9.]+)-[^\ ]*\ cpe:2\.3:a:gnu:glibc:([0-9.]+): && ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" ]] ||
        fail "the cross C library's glibc is not named by a CPE of its version: $said"
    # The sums of the released files, and of each package's program.
    local sum i program
    said=$(jq -r '.components[] | (., .components[]?) | select(.type == "file") | "sum \(.hashes[0].content) \(.name)"' "$bom")
    for name in "${names[@]}" "value-report-$VALUE_REPORT_VERSION.tar.gz"; do
        sum=$(grep "  $name\$" "$dist/SHA256SUMS" | cut -d' ' -f1)
        grep -qxF "sum $sum $name" <<<"$said" || fail "the bill of materials does not give $name with its sum"
    done
    for i in "${!presets[@]}"; do
        program=$(packaged_program "${kinds[i]}" "$RELEASE/unpacked/${presets[i]}")
        sum=$(sha256sum <"$program")
        grep -q "^sum ${sum%% *} ${names[i]}/" <<<"$said" || fail "the bill of materials does not give the sum of ${names[i]}'s program"
    done
    (($(grep -c '^sum ' <<<"$said") == 2 * ${#names[@]} + 1)) ||
        fail "the bill of materials sums other files than the released ones and their programs:"$'\n'"$said"
}

@test "the .buildinfo is one that Debian's own parsers read, with Debian's architectures and the closure of its packages" {
    local buildinfo=$dist/value-report-$VALUE_REPORT_VERSION.buildinfo said i
    local -a parts
    perl -MDpkg::Control -e 1 2>/dev/null || skip "Perl's Dpkg::Control (libdpkg-perl, from dpkg-dev) is not installed"
    /usr/bin/python3 -c 'import debian.deb822' 2>/dev/null || skip "python3-debian is not installed"
    # dpkg's own reading: every field deb-buildinfo(5) requires and none it does not
    # have; the .debs' architectures; the release's time, zone and locale; the
    # essential set and each part linked in, at its version; and every dependency
    # of a recorded package met by the recorded packages.
    local epoch date debs linked
    linked=$(for i in "${!presets[@]}"; do linked_packages "${presets[i]}"; done | tr ' ' @ | LC_ALL=C sort -u)
    mapfile -t parts <<<"$linked"
    epoch=$(sed -n 's/^SOURCE_DATE_EPOCH=//p' "$RELEASE/release.log")
    date=$(TZ=UTC date -R -d "@$epoch")
    debs=$(for i in "${!presets[@]}"; do [[ ${kinds[i]} != deb ]] || echo "${architectures[i]}"; done | LC_ALL=C sort -u | paste -sd' ')
    said=$(EPOCH=$epoch DATE=$date DEBS=$debs perl -MDpkg::Control -MDpkg::Deps -e '
        my ($file, $build, @parts) = @ARGV;
        my $c = Dpkg::Control->new(type => CTRL_FILE_BUILDINFO);
        $c->load($file);
        print "Maintainer is given, which a .buildinfo does not have\n" if defined $c->{Maintainer};
        print "Build-Path names the folder it was built in\n" if defined $c->{"Build-Path"};
        print "Architecture is $c->{Architecture}, the .debs are $ENV{DEBS}\n" unless $c->{Architecture} eq $ENV{DEBS};
        print "Build-Date is $c->{q{Build-Date}}, the release was made at $ENV{DATE}\n" unless $c->{"Build-Date"} eq $ENV{DATE};
        my %environment = $c->{Environment} =~ /^\s*(\w+)="(.*)"$/mg;
        print "Environment gives LC_ALL $environment{LC_ALL}, the release ran in C\n" unless $environment{LC_ALL} eq "C";
        print "Environment gives SOURCE_DATE_EPOCH $environment{SOURCE_DATE_EPOCH}, the release was made at $ENV{EPOCH}\n"
            unless $environment{SOURCE_DATE_EPOCH} eq $ENV{EPOCH};
        for my $essential (split /\n/, `dpkg-query --show --showformat=\x27\${Essential} \${Package}\n\x27 | sed -n \x27s/^yes //p\x27`) {
            print "the essential package $essential is not recorded\n" unless $c->{"Installed-Build-Depends"} =~ /(^|\s)\Q$essential\E(:\S+)? \(=/m;
        }
        for my $field (qw(Format Source Binary Architecture Version Checksums-Md5 Checksums-Sha1 Checksums-Sha256
                          Build-Origin Build-Architecture Installed-Build-Depends Environment)) {
            print "no $field\n" unless defined $c->{$field};
        }
        print "Format is $c->{Format}\n" unless $c->{Format} eq "1.0";
        print "Build-Architecture is $c->{q{Build-Architecture}}, this machine is $build\n"
            unless $c->{"Build-Architecture"} eq $build;
        my %debian = map { $_ => 1 } split /\n/, `dpkg-architecture --list-known`;
        for my $arch (split " ", $c->{Architecture}) {
            print "Architecture names $arch, which is not a Debian architecture\n" unless $arch eq "source" || $debian{$arch};
        }
        my $facts = Dpkg::Deps::KnownFacts->new();
        my %recorded;
        for my $dep ($c->{"Installed-Build-Depends"} =~ /([^,\s][^,]*)/g) {
            my ($name, $arch, $version) = $dep =~ /^(\S+?)(?::(\S+))? \(= (\S+)\)$/ or print "cannot read: $dep\n";
            my $row = `dpkg-query --show --showformat=\x27\${Architecture}\t\${Multi-Arch}\t\${Provides}\t\${Pre-Depends}, \${Depends}\x27 $name:@{[$arch // $build]} 2>/dev/null || dpkg-query --show --showformat=\x27\${Architecture}\t\${Multi-Arch}\t\${Provides}\t\${Pre-Depends}, \${Depends}\x27 $name`;
            my ($a, $ma, $provides, $depends) = split /\t/, $row;
            $recorded{$name . ":" . $a} = $version;
            $facts->add_installed_package($name, $version, $a, $ma || "no");
            for my $p (split /,\s*/, $provides // "") {
                my ($pn, $pv) = $p =~ /^(\S+)(?: \(= (\S+)\))?/ or next;
                $facts->add_provided_package($pn, defined $pv ? "=" : undef, $pv, $name);
            }
            $depends{"$name:$a"} = $depends;
        }
        for my $key (sort keys %depends) {
            my ($name, $a) = split /:/, $key;
            (my $list = $depends{$key}) =~ s/^[, ]+|[, ]+$//g;
            next unless $list;
            my $deps = deps_parse($list, host_arch => $a eq "all" ? $build : $a, reduce_arch => 1) or next;
            for my $d ($deps->get_deps()) {
                print "$key needs $d, which no recorded package gives\n" unless $d->get_evaluation($facts);
            }
        }
        for my $part (@parts) {
            my ($key, $version) = split /@/, $part;
            print "the part $key $version is not recorded at that version\n" unless ($recorded{$key} // "") eq $version;
        }' "$buildinfo" "$(dpkg --print-architecture)" "${parts[@]}") || fail "Dpkg::Control cannot read the .buildinfo: $said"
    [[ -z $said ]] || fail "the .buildinfo, as dpkg reads it:"$'\n'"$said"
    # The sums of every other released file.
    local recorded released
    recorded=$(control_field "$buildinfo" Checksums-Sha256 | sed -n 's/^[0-9a-f]\{64\} [0-9]* //p' | LC_ALL=C sort)
    released=$(cut -c67- "$dist/SHA256SUMS" | grep -vxF "${buildinfo##*/}" | LC_ALL=C sort)
    [[ $recorded == "$released" ]] ||
        fail "the .buildinfo records the sums of:"$'\n'"$recorded"$'\n'"the release's other files are:"$'\n'"$released"
    # python3-debian's reading: the same packages, and the environment.
    said=$(/usr/bin/python3 -c '
import sys
from debian import deb822
with open(sys.argv[1]) as f:
    b = deb822.BuildInfo(f)
print(len(b.relations["installed-build-depends"]), b.get_environment().get("SOURCE_DATE_EPOCH"))' "$buildinfo") ||
        fail "python3-debian cannot read the .buildinfo: $said"
    [[ $said == "$(control_field "$buildinfo" Installed-Build-Depends | grep -c '') $(control_field "$buildinfo" Environment | sed -n 's/^SOURCE_DATE_EPOCH="\(.*\)"$/\1/p')" ]] ||
        fail "python3-debian reads the packages' count and SOURCE_DATE_EPOCH as: $said"
}

@test "the bill of materials makes each program depend on exactly the parts its link map shows, each with every licence" {
    local bom=$dist/value-report-$VALUE_REPORT_VERSION.cdx.json i program expected listed notices_folder expression
    for i in "${!presets[@]}"; do
        program=$(packaged_program "${kinds[i]}" "$RELEASE/unpacked/${presets[i]}")
        program=${names[i]}/${program#"$RELEASE/unpacked/${presets[i]}/"}
        expected=$(linked_packages "${presets[i]}" | tr ' ' @)
        listed=$(jq -r --arg program "$program" '.components as $components
            | .dependencies[] | select(.ref == $program) | .dependsOn[] as $ref
            | ($ref | capture("[?&]arch=(?<arch>[^&]+)").arch) as $arch
            | $components[] | select(."bom-ref" == $ref) | "\(.name):\($arch)@\(.version)"' "$bom" | LC_ALL=C sort)
        [[ $listed == "$expected" ]] ||
            fail "${names[i]}: the bill of materials makes $program depend on:"$'\n'"$listed"$'\n'"its link map shows:"$'\n'"$expected"
        # MinGW-w64's printf, where its notices give it, has a licence of its own.
        notices_folder=$(documents_folder "${kinds[i]}" "$RELEASE/unpacked/${presets[i]}")
        if grep -q "^==== MinGW-w64's printf:" "$notices_folder/THIRD-PARTY-NOTICES.txt" 2>/dev/null; then
            expression=$(jq -r '.components[] | select(.type == "library" and (.name | test("^mingw-w64-.*-dev$")))
                | .licenses[].expression' "$bom")
            [[ $expression == *printf* ]] || fail "${names[i]}: the bill of materials gives MinGW-w64 only: $expression"
            jq -e 'select(.package | test("^mingw-w64-.*-dev$")) | .licence | test("printf")' \
                "$builds/${presets[i]}/THIRD-PARTY-PARTS.jsonl" >/dev/null ||
                fail "${names[i]}: its parts list leaves out the licence of MinGW-w64's printf"
        fi
    done
}

@test "each package made alone, with the one-package command, is the released one, byte for byte" {
    local i
    for i in "${!presets[@]}"; do
        cmp "$dist/${names[i]}" "$builds/${presets[i]}/${names[i]}" ||
            fail "${names[i]}: made alone by release/package.sh ${presets[i]}, it differs from the released one"
    done
}

@test "a .deb made naming the maintainer that the released one names is the released one, as a release that names none makes it" {
    local i folder
    for i in "${!presets[@]}"; do
        [[ ${kinds[i]} == deb ]] || continue
        folder=$BATS_TEST_TMPDIR/${presets[i]}
        "$RELEASE/value-report/release/package.sh" --maintainer="$(dpkg-deb --field "$dist/${names[i]}" Maintainer)" \
            "${presets[i]}" "$folder" >"$BATS_TEST_TMPDIR/said" 2>&1 || fail "the package failed: $(tail -5 "$BATS_TEST_TMPDIR/said")"
        cmp "$dist/${names[i]}" "$folder/${names[i]}" ||
            fail "${names[i]}: made naming its own maintainer, $(dpkg-deb --field "$dist/${names[i]}" Maintainer), it differs"
        return 0
    done
    fail "the release has no .deb"
}
