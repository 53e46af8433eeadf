# make_prefix: creates the Wine prefix named by WINEPREFIX unless it is
# ready: win32, the null display driver, Wine's own fonts. Sourced by
# scripts/setup and scripts/demo, never run.
make_prefix() {
    if [ ! -f "$WINEPREFIX/.dromlet-ready" ]; then
        rm -rf "$WINEPREFIX"
        mkdir -p "$(dirname "$WINEPREFIX")"
        wineboot -i >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
        cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
        wineserver -w
        touch "$WINEPREFIX/.dromlet-ready"
    fi
}
