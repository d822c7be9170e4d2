#!/usr/bin/env bash
# Installs a build tree into a staging folder and checks what it holds:
#   scripts/check-install.sh BUILD_DIR WORK_DIR
# Exactly the programs, the desktop entry, the icons, the metainfo, the manual pages
# and the package documents; no library, test, benchmark or test data.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/installed-files.sh"
build=$(cd "$1" && pwd)
work=$2
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

need_tools desktop-file-validate:desktop-file-utils appstreamcli:appstream

rm -rf "$work"
mkdir -p "$work"
root=$work/root
if ! DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install failed"
    exit 1
fi

echo "Installed tree:"
(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) | tee "$work/actual"
expected_files "$build" >"$work/expected"
if ! diff -u "$work/expected" "$work/actual" >"$work/diff"; then
    fail "the installed files differ from the expected list (- missing, + not expected):"
    cat "$work/diff"
fi

# The programs run from where they are installed.
for program in vedlaprg vedla-sim; do
    [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not executable"
done
version=$(env -i PATH=/usr/bin:/bin "$root/usr/bin/vedlaprg" --version) ||
    fail "installed vedlaprg --version failed"
[[ "$version" == "vedlaprg "[0-9]* ]] || fail "installed vedlaprg --version printed '$version'"
"$root/usr/bin/vedla-sim" --help >/dev/null || fail "installed vedla-sim --help failed"

# The package documents and the metainfo name the project's version as their newest.
changelog_version=$(zcat "$root/usr/share/doc/vedlaprg/changelog.gz" | sed -n '1s/^vedlaprg (\(.*\)) .*/\1/p')
[ "$version" = "vedlaprg $changelog_version" ] ||
    fail "the changelog's newest entry is '$changelog_version', the program is '$version'"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    zcat "$page" | head -3 | grep -q "\"$version\"" || fail "$(basename "$page") is not of $version"
done

# The desktop entry starts the installed program with the installed icon.
desktop=$root/usr/share/applications/vedlaprg.desktop
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate complains"
else
    fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
fi
grep -qx 'Exec=vedlaprg' "$desktop" || fail "the desktop entry does not start vedlaprg"
grep -qx 'Icon=vedlaprg' "$desktop" || fail "the desktop entry does not name the icon vedlaprg"
grep -qx 'Categories=Office;Finance;' "$desktop" || fail "the desktop entry's categories"
grep -q '^Name\[ru\]=' "$desktop" || fail "the desktop entry has no Russian name"
grep -q '^Comment\[ru\]=' "$desktop" || fail "the desktop entry has no Russian comment"

png=$root/usr/share/icons/hicolor/256x256/apps/vedlaprg.png
file -b "$png" | grep -q '^PNG image data, 256 x 256' ||
    fail "the 256 px icon is: $(file -b "$png")"
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/vedlaprg.svg" ||
    fail "the scalable icon is no SVG"

metainfo=$root/usr/share/metainfo/example.vedlaprg.vedlaprg.metainfo.xml
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate complains"
else
    fail "appstreamcli is missing (Debian package appstream)"
fi
grep -q '<launchable type="desktop-id">vedlaprg.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch vedlaprg.desktop"
newest_release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -1)
[ "$version" = "vedlaprg $newest_release" ] ||
    fail "the metainfo's newest release is '$newest_release', the program is '$version'"

for page in "$root"/usr/share/man/man1/*.1.gz; do
    name=$(basename "$page" .1.gz)
    gzip -t "$page" || fail "$name.1.gz is no gzip file"
    title=$(zcat "$page" | sed -n 's/^\.TH \([^ ]*\) 1 .*/\1/p' | tr -d '\\' | tr 'A-Z' 'a-z')
    [ "$title" = "$name" ] || fail "$name.1 is titled '$title'"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
        zcat "$page" | grep -qx "\.SH \"\?$section\"\?" || fail "$name.1 has no $section section"
    done
    [ -x "$root/usr/bin/$name" ] || fail "manual page $name.1 for a program not installed"
done
for program in "$root"/usr/bin/*; do
    name=$(basename "$program")
    [ -e "$root/usr/share/man/man1/$name.1.gz" ] || fail "$name has no manual page"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "install checks passed"
