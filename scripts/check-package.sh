#!/usr/bin/env bash
# Builds the Debian package of a build tree and checks it:
#   scripts/check-package.sh BUILD_DIR WORK_DIR [--lintian]
# Lists its contents (dpkg-deb -c) and control fields, compares its files with
# the install tree, runs its post-install script against stand-ins for the group
# tools, verifies the systemd units (systemd-analyze verify), and with --lintian
# runs lintian on it (no error may remain).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/installed-files.sh"
build=$(cd "$1" && pwd)
work=$2
run_lintian=${3:-}
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

need_tools dpkg-shlibdeps:dpkg-dev file:file systemd-analyze:systemd
[ "$run_lintian" != --lintian ] || need_tools lintian:lintian
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
if ! (cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log"
    echo "FAIL: cpack -G DEB failed"
    exit 1
fi
shopt -s nullglob
debs=("$work"/vedlaprg_*.deb)
if [ "${#debs[@]}" -ne 1 ]; then
    cat "$work/cpack.log"
    echo "FAIL: expected one vedlaprg_*.deb, found ${#debs[@]}"
    exit 1
fi
deb=${debs[0]}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")

echo "== $(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb -I "$deb"
echo "== contents"
dpkg-deb -c "$deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vedlaprg ] || fail "package name '$(field Package)'"
[ -n "$version" ] && [ "$(field Version)" = "$version" ] ||
    fail "package version '$(field Version)', project version '$version'"
[ "$(basename "$deb")" = "vedlaprg_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "package file name $(basename "$deb")"
[ "$(field Section)" = utils ] || fail "section '$(field Section)'"
depends=$(field Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    [[ "$depends" == *"$library "* || "$depends" == *"$library,"* || "$depends" == *"$library" ]] ||
        fail "Depends lacks $library (computed from the binaries): $depends"
done
[ -n "$(field Description)" ] || fail "no description"

# The package holds exactly the files of an install, under /usr.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort >"$work/actual"
expected_files "$build" >"$work/expected"
if ! diff -u "$work/expected" "$work/actual" >"$work/diff"; then
    fail "the package's files differ from the expected list (- missing, + not expected):"
    cat "$work/diff"
fi
dpkg-deb -x "$deb" "$work/root"
for program in "$work"/root/usr/bin/*; do
    file -b "$program" | grep -q 'ELF.*, stripped' ||
        fail "$(basename "$program") is not a stripped ELF program: $(file -b "$program")"
done

# The post-install note names the dialout group; the script changes no group.
dpkg-deb -e "$deb" "$work/control"
postinst=$work/control/postinst
if [ ! -x "$postinst" ]; then
    fail "no executable postinst"
else
    mkdir -p "$work/fakebin"
    for tool in usermod gpasswd adduser addgroup groupadd groupmod useradd newgrp sudo; do
        printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$work/group-calls" \
            >"$work/fakebin/$tool"
        chmod +x "$work/fakebin/$tool"
    done
    PATH=$work/fakebin:/usr/bin:/bin "$postinst" configure "" >"$work/postinst.out" 2>&1 ||
        fail "postinst configure failed: $(cat "$work/postinst.out")"
    echo "== postinst configure says"
    cat "$work/postinst.out"
    grep -q 'dialout' "$work/postinst.out" || fail "the post-install note does not name dialout"
    [ ! -e "$work/group-calls" ] || fail "postinst ran: $(cat "$work/group-calls")"
    PATH=$work/fakebin:/usr/bin:/bin "$postinst" abort-upgrade 1.0 >"$work/postinst.out" 2>&1 ||
        fail "postinst abort-upgrade failed"
    [ ! -s "$work/postinst.out" ] || fail "postinst abort-upgrade printed the note again"
fi

# The units of the nightly price update, as systemd reads them from the package's
# tree (with the system's targets beside them, which --root needs): vedlactl found
# where ExecStart= names it, every setting known. Their Documentation= manual page is
# among the package's files above; man(1) itself need not be installed here.
units=("$work"/root/usr/lib/systemd/system/vedlaprg-prices@.*)
if [ -e "$work/root/usr/bin/vedlactl" ]; then
    if [ "${#units[@]}" -ne 2 ]; then
        fail "expected the service and timer of the price update, found ${#units[@]} units"
    else
        cp /usr/lib/systemd/system/*.target "$work/root/usr/lib/systemd/system/"
        echo "== systemd-analyze verify"
        if ! systemd-analyze verify --man=no --root="$work/root" vedlaprg-prices@shop.service \
            vedlaprg-prices@shop.timer >"$work/verify.log" 2>&1; then
            cat "$work/verify.log"
            fail "systemd-analyze verify finds fault with the price update's units"
        elif [ -s "$work/verify.log" ]; then
            cat "$work/verify.log"
            fail "systemd-analyze verify warns about the price update's units"
        fi
        grep -q '^ExecStart=vedlactl .* --yes .*write --merge ' \
            "$work/root/usr/lib/systemd/system/vedlaprg-prices@.service" ||
            fail "the service does not run vedlactl write --merge unattended (--yes)"
        for setting in 'SupplementaryGroups=dialout' 'DynamicUser=yes'; do
            grep -qx "$setting" "$work/root/usr/lib/systemd/system/vedlaprg-prices@.service" ||
                fail "the service lacks $setting"
        done
    fi
fi

if [ "$run_lintian" = --lintian ]; then
    echo "== lintian"
    lintian --info "$deb" | tee "$work/lintian.log"
    ! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package checks passed"
