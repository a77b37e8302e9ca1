#!/usr/bin/env bash
# The Debian package: builds the programs as scripts/build.sh does (Release, build/, or the
# folder ZEMBRIX_BUILD_DIR names), installs them into a staging folder under /usr and makes
# zembrix_<version>_<arch>.deb of it in that folder, then checks it with lintian.
#   scripts/package.sh          build the package
#   scripts/package.sh --test   build it, then unpack it and run its programs (tests/package/)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
case "$mode" in
  ""|--test) ;;
  *)
    echo "usage: scripts/package.sh [--test]" >&2
    exit 2
    ;;
esac

# The contact the About window gives.
maintainer="Zembrix developers <tovrin@example.com>"

bash scripts/setup.sh package
build=${ZEMBRIX_BUILD_DIR:-build}
ZEMBRIX_BUILD_DIR=$build bash scripts/build.sh

# The version project() parsed, as the programs report it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
if [ -z "$version" ]; then
  echo "package.sh: no project version in $build/CMakeCache.txt" >&2
  exit 1
fi
deb=$build/zembrix_${version}_${arch}.deb

# dpkg-shlibdeps wants a source package's layout: debian/control, and the files
# under debian/<package>/.
work=$build/package
root=$work/debian/zembrix
rm -rf "$work" "$deb"
mkdir -p "$root"
DESTDIR=$(realpath "$root") cmake --install "$build" --prefix /usr >/dev/null

# Dates from the commit built, so that the same commit gives the same package.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

doc=$root/usr/share/doc/zembrix
mkdir -p "$doc"
cp data/copyright "$doc/copyright"
# A version without a Debian revision is a native package: its changelog is changelog.gz.
{
  echo "zembrix ($version) unstable; urgency=medium"
  echo
  echo "  * Zembrix $version."
  echo
  echo " -- $maintainer  $(date -R -u -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n > "$doc/changelog.gz"

# zembrix-print paints the documents for zembrix-cli's print (cli/print_command.h).
programs="usr/bin/zembrix usr/bin/zembrix-cli usr/libexec/zembrix/zembrix-print"
for program in $programs; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$root/$program"
done
# Modes as Debian wants them, whatever the umask was.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
for program in $programs; do
  chmod 0755 "$root/$program"
done

# DEBIAN/ marks the package's root for dpkg-shlibdeps.
mkdir -m 0755 "$root/DEBIAN"
printf 'Source: zembrix\n\nPackage: zembrix\nArchitecture: any\n' > "$work/debian/control"
# shellcheck disable=SC2086 # the programs' paths hold no spaces
shlibs=$(cd "$work" && dpkg-shlibdeps -O ${programs//usr\//debian/zembrix/usr/} |
  sed -n 's/^shlibs:Depends=//p')
if [ -z "$shlibs" ]; then
  echo "package.sh: dpkg-shlibdeps found no libraries" >&2
  exit 1
fi
# Besides the libraries: the fonts the window and the printed documents use, and Qt's
# Chinese texts for its standard dialogs, all read at run time.
depends="$shlibs, fonts-wqy-zenhei, fonts-arphic-uming, qt6-translations-l10n"

# Sizes in KiB as dpkg-gencontrol counts them: each file rounded up, one for each folder.
installed_size=$(find "$root" -mindepth 1 -path "$root/DEBIAN" -prune -o \
    \( -type f -printf 'f %s\n' -o -printf 'd\n' \) |
  awk '{ total += ($1 == "f") ? int(($2 + 1023) / 1024) : 1 } END { print total }')

cat > "$root/DEBIAN/control" <<EOF
Package: zembrix
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: education
Priority: optional
Description: exam numbers, rooms and seats for a joint examination
 Zembrix gives every candidate of an examination sat by several schools an
 exam number, an exam room and a seat. It reads the candidate list from an
 Excel workbook (.xls, .xlsx or .xlsm), numbers the candidates in an order
 that mixes the schools and alternates boys and girls, writes the numbers
 into the workbook, and prints the room documents (seating lists, sign-in
 sheets, desk labels) as PDF. The interface is Chinese.
 .
 为多校联考的考生编排考号、考室和座号。
 .
 The package holds the window (zembrix) and the command line (zembrix-cli).
EOF
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

dpkg-deb --root-owner-group --build "$root" "$deb" >/dev/null
echo "Built $deb"
# Errors fail the build; warnings are shown.
lintian --fail-on error "$deb"

if [ "$mode" = --test ]; then
  bash tests/package/package_test.sh "$deb"
fi
