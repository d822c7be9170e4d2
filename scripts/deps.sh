#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Quiet and idempotent: does nothing when everything is there already.
set -euo pipefail

# librsvg2-bin draws the icon at build time; ccache shortens the repeated builds;
# the network port tests run ser2net in front of the simulator; liborcus reads and
# libxlsxwriter writes spreadsheets.
packages=(cmake make g++ ccache pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          librsvg2-bin fonts-dejavu-core fonts-liberation2 qt6-translations-l10n
          ser2net liborcus-dev libxlsxwriter-dev)
if [ "$#" -gt 0 ]; then
    packages+=("$@")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
