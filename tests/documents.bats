# Tests that the documents say what is true of the program: the report they show
# and its size. CTest passes the source folder in SOURCE_DIR.

setup() {
    report=$SOURCE_DIR/tests/report.txt
}

# Prints the report that a document shows: the lines of its first ```text block in
# Markdown, or of its first literal display in a manual page, without the escapes
# that keep a line's leading space.
shown_report() {
    # shellcheck disable=SC2016 # the backquotes are Markdown's
    case $1 in
    *.md | *.md.in) awk '/^```text$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$1" ;;
    *.1.in) awk '/^\.Bd -literal/ { inside = 1; next } inside && /^\.Ed/ { exit } inside { sub(/^\\&/, ""); print }' "$1" ;;
    *) echo "no way is known to read the report from $1" >&2 && return 1 ;;
    esac
}

@test "every document that shows the report shows the bytes the program writes, and counts them right" {
    local document shown count counts sentence size lf_size crlf_size stale=0
    lf_size=$(wc -c <"$report")
    crlf_size=$((lf_size + $(tr -cd '\n' <"$report" | wc -c)))
    # Every stale document is named, not the first alone.
    for document in README.md value-report.1.in; do
        shown=$(shown_report "$SOURCE_DIR/$document")
        if [[ $shown != "$(<"$report")" ]]; then
            echo "$document shows the report as:"
            echo "$shown"
            stale=1
        fi
        # Every size the document gives, with the sentence before it, its words run
        # together across lines: a sentence that speaks of Windows gives the size
        # with CR LF, any other the size with line feeds.
        counts=$(tr -s '[:space:]' ' ' <"$SOURCE_DIR/$document" | grep -oE '[^.]*[0-9]+ bytes') || true
        [[ -n $counts ]] || { echo "$document gives the report's size nowhere"; stale=1; }
        while IFS= read -r sentence; do
            [[ -n $sentence ]] || continue
            count=${sentence% bytes} count=${count##* }
            size=$lf_size
            [[ $sentence != *Windows* ]] || size=$crlf_size
            if [[ $count != "$size" ]]; then
                echo "$document says $count bytes where the report is $size: $sentence"
                stale=1
            fi
        done <<<"$counts"
    done
    if ((stale)); then
        echo "the program writes (tests/report.txt):"
        cat "$report"
        return 1
    fi
}

@test "each package that a release ships has a configure preset, and README.md names its file for its users" {
    local i presets_defined missing=""
    source "$SOURCE_DIR/release/project.bash"
    # shellcheck disable=SC2154 # presets and names, which the list's reader sets
    read_release_packages "<version>"
    presets_defined=$(jq -r '.configurePresets[].name' "$SOURCE_DIR/CMakePresets.json")
    for i in "${!presets[@]}"; do
        grep -qxF "${presets[i]}" <<<"$presets_defined" || missing+=$'\n'"CMakePresets.json has no configure preset ${presets[i]}"
        grep -qF "${names[i]}" "$SOURCE_DIR/README.md" || missing+=$'\n'"README.md does not name ${names[i]}"
    done
    [[ -z $missing ]] || { echo "for the packages of cmake/release-packages.txt:$missing"; return 1; }
}
