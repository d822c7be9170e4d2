# Sourced by the install and package checks.

# Ends the check as skipped (77) when a tool it needs is missing, as in a tree built
# by ./run, which does not install the packaging tools that ./test installs. Each
# argument is TOOL:DEBIAN-PACKAGE.
need_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "${tool%%:*}" >/dev/null; then
            echo "SKIP: ${tool%%:*} is missing (Debian package ${tool#*:}; ./test installs it)"
            exit 77
        fi
    done
}

# The files that installing the build tree $1 puts under the prefix /usr, one a
# line, sorted. vedlactl, its manual page and the units of the nightly price
# update belong to it when the build made vedlactl.
expected_files() {
    local build=$1
    {
        printf '%s\n' \
            usr/bin/vedla-sim \
            usr/bin/vedlaprg \
            usr/share/applications/vedlaprg.desktop \
            usr/share/doc/vedlaprg/changelog.gz \
            usr/share/doc/vedlaprg/copyright \
            usr/share/icons/hicolor/256x256/apps/vedlaprg.png \
            usr/share/icons/hicolor/scalable/apps/vedlaprg.svg \
            usr/share/man/man1/vedla-sim.1.gz \
            usr/share/man/man1/vedlaprg.1.gz \
            usr/share/metainfo/example.vedlaprg.vedlaprg.metainfo.xml
        if [ -e "$build/bin/vedlactl" ]; then
            printf '%s\n' usr/bin/vedlactl usr/share/man/man1/vedlactl.1.gz \
                'usr/lib/systemd/system/vedlaprg-prices@.service' \
                'usr/lib/systemd/system/vedlaprg-prices@.timer'
        fi
    } | LC_ALL=C sort
}
