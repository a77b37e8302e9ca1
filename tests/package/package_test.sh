#!/usr/bin/env bash
# package_test.sh DEB: unpacks the Debian package that scripts/package.sh built and
# checks what it installs: the programs, the desktop entry and its icon, the Depends
# line, and the packaged zembrix-cli arranging and printing a copy of the example.
set -euo pipefail
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: tests/package/package_test.sh DEB" >&2
  exit 2
fi
deb=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

root=$tmp/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin
desktop=$root/usr/share/applications/zembrix.desktop
icon=$root/usr/share/icons/hicolor/32x32/apps/zembrix.png
for program in "$bin/zembrix" "$bin/zembrix-cli" "$root/usr/libexec/zembrix/zembrix-print"; do
  { [ -f "$program" ] && [ -x "$program" ]; } || fail "no program ${program#"$root"}"
done
[ -f "$desktop" ] || fail "no desktop entry ${desktop#"$root"}"
[ -f "$icon" ] || fail "no icon ${icon#"$root"}"

# The entry starts the packaged program and names the packaged icon, which is the
# size its folder says.
grep -qx 'Exec=zembrix' "$desktop" || fail "the desktop entry does not start zembrix: $(grep '^Exec=' "$desktop")"
grep -qx 'Icon=zembrix' "$desktop" || fail "the desktop entry does not name the zembrix icon: $(grep '^Icon=' "$desktop")"
/usr/bin/python3 - "$icon" <<'EOF' || fail "the icon is not a 32x32 PNG"
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
assert struct.unpack(">II", data[16:24]) == (32, 32), struct.unpack(">II", data[16:24])
EOF

# The version is the source's, in the package and in the program.
version=$(sed -n 's/^project(Zembrix VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
packaged=$(dpkg-deb -f "$deb" Version)
[ "$packaged" = "$version" ] || fail "the package is version $packaged, the source $version"
said=$("$bin/zembrix-cli" --version)
[ "$said" = "zembrix-cli $version" ] || fail "zembrix-cli --version said: $said"

# Depends names the libraries of both programs and what they read at run time.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libqt6widgets6 libqt6gui6 libexpat1 zlib1g fonts-wqy-zenhei fonts-arphic-uming qt6-translations-l10n; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

# A manual page for each program on the path, gzipped without name or time as Debian
# wants, rendering without a warning from man; zembrix-cli's names the commands and long
# options its --help names, no more and no fewer.
for page in zembrix zembrix-cli; do
  gz=$root/usr/share/man/man1/$page.1.gz
  [ -f "$gz" ] || fail "no manual page ${gz#"$root"}"
  gzip -t "$gz" || fail "${gz#"$root"} is not gzip"
  [ "$(od -An -tx1 -j3 -N5 "$gz" | tr -d ' \n')" = 0000000000 ] ||
    fail "${gz#"$root"} keeps a name or time in its gzip header (gzip -9n)"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about ${gz#"$root"}: $warnings"
done
names() { grep -oE -- '--[a-z][a-z-]*|zembrix-cli [a-z]+' | sed 's/^zembrix-cli //' | grep -v -- '^--$' | sort -u; }
in_help=$("$bin/zembrix-cli" --help | names)
in_page=$(zcat "$root/usr/share/man/man1/zembrix-cli.1.gz" | sed -n '/^\.SH SYNOPSIS/,/^\.SH EXIT STATUS/p' |
  sed 's/\\-/-/g' | names)
[ "$in_help" = "$in_page" ] ||
  fail "zembrix-cli's manual page and --help differ: $(diff <(echo "$in_help") <(echo "$in_page") | grep '^[<>]' | tr '\n' ' ')"

# The packaged command line arranges a copy of the example in place and prints it.
book=$tmp/candidates.xls
cp "$source_dir/examples/candidates.xls" "$book"
# Only print loads Qt, in zembrix-print: the other commands start without it.
qt=$(LD_DEBUG=libs "$bin/zembrix-cli" check "$book" 2>&1 >/dev/null | grep -o 'calling init: .*libQt[^ ]*' || true)
[ -z "$qt" ] || fail "zembrix-cli check loads Qt: $qt"
status=0
"$bin/zembrix-cli" arrange "$book" >"$tmp/arrange.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "zembrix-cli arrange exited $status: $(cat "$tmp/arrange.out")"
/usr/bin/python3 - "$book" <<'EOF' || fail "the arranged example does not read back"
import re, sys
import xlrd

sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
assert sheet.nrows > 2, "no candidate rows"
numbers = set()
for r in range(2, sheet.nrows):
    if sheet.cell_value(r, 0) in ("", None):
        break
    cells = [sheet.cell(r, c) for c in (3, 4, 5)]
    assert all(c.ctype == xlrd.XL_CELL_TEXT for c in cells), f"row {r + 1}: D..F are not all text: {cells}"
    number, room, seat = (c.value for c in cells)
    assert re.fullmatch(r"\d\d", room) and re.fullmatch(r"\d\d", seat), f"row {r + 1}: room {room!r}, seat {seat!r}"
    assert number == room + seat, f"row {r + 1}: exam number {number!r} is not room {room!r} + seat {seat!r}"
    assert number not in numbers, f"row {r + 1}: exam number {number} given twice"
    numbers.add(number)
assert "0101" in numbers, "no candidate in room 01, seat 01"
EOF
status=0
"$bin/zembrix-cli" print "$book" -o "$tmp/rooms.pdf" >"$tmp/print.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "zembrix-cli print exited $status: $(cat "$tmp/print.out")"
[ "$(head -c 5 "$tmp/rooms.pdf")" = "%PDF-" ] || fail "zembrix-cli print wrote no PDF"

echo "package_test: $(basename "$deb") passed"
