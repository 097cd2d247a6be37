#!/usr/bin/env bash
# korva web's page in a real browser (Chromium, headless): the example board's page holds its
# names and counts after its night, each linked to a page of its own, screenshots at a phone's
# and a desktop's width are not blank, no width from 320 pixels up scrolls sideways (the file
# pages neither), and hostile names and titles come out as text.  Exits 77 (skipped) when Chromium is not installed.
#   korva_web.sh KORVA EXAMPLE_BOARD_DIR
set -euo pipefail
korva="$1"
board="$2"
here="$(cd "$(dirname "$0")" && pwd)"
tool="$here/korva_web_tool.py"
chromium="$(command -v chromium || command -v chromium-browser || true)"
[ -n "$chromium" ] || { echo "chromium is not installed: skipped"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "korva_web: $*" >&2; exit 1; }

browser() {
    local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
                 --disable-component-update --disable-sync --user-data-dir="$work/profile-$RANDOM")
    # The sandbox cannot start as root; everyone else keeps it.
    [ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
    timeout 90 "$chromium" "${flags[@]}" "$@" 2>>"$work/chromium.log"
}

# The page's width against its viewport in an iframe of WIDTH pixels (a browser window is never
# narrower than 500): "SCROLLWIDTH CLIENTWIDTH" of the framed page.
widths() {
    local page="$1" width="$2"
    sed 's|</body>|<script>addEventListener("load", function () { parent.postMessage(document.documentElement.scrollWidth + " " + document.documentElement.clientWidth, "*"); });</script></body>|' \
        "$page" >"$(dirname "$page")/probe.html"
    cat >"$(dirname "$page")/frame.html" <<HTML
<!DOCTYPE html><body style="margin:0"><iframe src="probe.html" style="width:${width}px;height:800px;border:0"></iframe>
<script>addEventListener("message", function (e) { document.body.setAttribute("data-widths", e.data); });</script></body>
HTML
    browser --window-size=1400,900 --virtual-time-budget=3000 --dump-dom "file://$(dirname "$page")/frame.html" |
        sed -n 's/.*data-widths="\([0-9]*\) \([0-9]*\)".*/\1 \2/p'
}

expect_no_sideways_scroll() {
    local page="$1" width="$2" got
    got="$(widths "$page" "$width")"
    [ -n "$got" ] || fail "no widths measured at $width px (see $work/chromium.log)"
    set -- $got
    [ "$1" -le "$2" ] || fail "$page scrolls sideways at $width px: content $1 px, viewport $2 px"
}

# The measurement itself sees a page that is too wide.
mkdir -p "$work/wide"
echo '<!DOCTYPE html><html><body><div style="width:2000px">wide</div></body></html>' >"$work/wide/index.html"
set -- $(widths "$work/wide/index.html" 390)
[ "${1:-0}" -gt "${2:-0}" ] || fail "the width probe did not see a 2000 px wide page: '$*'"

# --- The example board, after its night -----------------------------------------------------
cp "$board"/korva.cfg "$board"/dlmast.mas "$board"/callers.log "$work"/
cd "$work"
"$korva" nightly --callers-log callers.log --web "$work/site" 2>>"$work/nightly.log" || fail "korva nightly --web failed"
[ -s site/index.html ] || fail "no page written"
grep -qi '<script' site/index.html && fail "the page has a script"
grep -Eqi '(src|href)="https?:' site/index.html && fail "the page loads something from the network"

browser --dump-dom "file://$work/site/index.html" >dom.html
grep -q '<h1>The Millbrook Harbour Board</h1>' dom.html || fail "the board's title is not on the page"
# Every file of the all-time list, name and count each in a cell of its own, in the order of
# korva top.
"$korva" top --limit 51 --format csv | tail -n +2 | tr -d '\r' | while IFS=, read -r rank name downloads _; do
    grep -q "<td class=\"num\">$rank</td><td class=\"name\"><a href=\"files/$name.html\">$name</a></td><td class=\"num\">$downloads</td>" dom.html ||
        fail "the page does not show $name with $downloads downloads at $rank"
    [ -s "site/files/$name.html" ] || fail "no page of its own for $name"
done
grep -qi '<script' site/files/*.html && fail "a file page has a script"
# Every bar of the charts has its title.
[ "$(grep -o '<rect [^>]*><title>' dom.html | wc -l)" -eq $((90 + 24)) ] || fail "the charts' bars lack their titles"

for size in 390,844 1366,800; do
    browser --window-size="$size" --hide-scrollbars --screenshot="$work/shot-${size%,*}.png" "file://$work/site/index.html" >/dev/null
    read -r colours width height < <(python3 "$tool" colours "$work/shot-${size%,*}.png")
    [ "$width,$height" = "$size" ] || fail "screenshot at $size is $width x $height"
    [ "$colours" -ge 20 ] || fail "screenshot at $size is blank ($colours colours)"
    expect_no_sideways_scroll "$work/site/index.html" "${size%,*}"
done
# The narrowest phones in use.
expect_no_sideways_scroll "$work/site/index.html" 320
expect_no_sideways_scroll "$work/site/files/TIDECHRT.ZIP.html" 320

# --- Hostile names and title ------------------------------------------------------------------
mkdir -p "$work/hostile"
cd "$work/hostile"
printf '<b>Bad & "Board"</b>\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n' >korva.cfg
python3 "$tool" master dlmast.mas <<'RECORDS'
90 961201 <script>x=1
80 961201 A&B.ZIP
70 961201 "Q'.ZIP
60 961201 \x01CTL\x07\x1b.ZIP
50 961201 </td></tr>
40 961201 WWWWWWWWWWWW
RECORDS
"$korva" web --output site || fail "korva web failed on hostile names"
grep -qi '<script' site/index.html && fail "a name became a script element"
LC_ALL=C grep -q $'[\x01-\x08\x0b\x0c\x0e-\x1f]' site/index.html && fail "a control byte reached the page"
browser --dump-dom "file://$PWD/site/index.html" >dom.html
grep -qi '<script' dom.html && fail "the browser built a script element"
for cell in '&lt;script&gt;x=1' 'A&amp;B.ZIP' "\"Q'.ZIP" '☺CTL•←.ZIP' '&lt;/td&gt;&lt;/tr&gt;' 'WWWWWWWWWWWW'; do
    grep -qF "\">$cell</a></td>" dom.html || fail "the name $cell is not one cell of text"
done
grep -qF '<h1>&lt;b&gt;Bad &amp; "Board"&lt;/b&gt;</h1>' dom.html || fail "the title is not text"
expect_no_sideways_scroll "$PWD/site/index.html" 390
echo "korva_web: ok"
