# Sourced by the install and package checks: the files that installing the build
# tree $1 puts under the prefix /usr, one a line, sorted. vedlactl and its manual
# page belong to it when the build made vedlactl.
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
            printf '%s\n' usr/bin/vedlactl usr/share/man/man1/vedlactl.1.gz
        fi
    } | LC_ALL=C sort
}
