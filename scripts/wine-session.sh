# Sourced by the Windows scripts: a Wine prefix inside the build folder, its server and a
# virtual display with a window manager, started by wine_session_start and ended by wine_session_end.
# WINE_RUN names a small program that runs a Windows program there (CMake's emulator).
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64

wine_session_start() {
    local build=$1
    # Without its debugger (winedbg.exe=d) a program that crashes under Wine ends at once with an
    # error code, instead of waiting for ever for a debugger nobody drives.
    export WINEPREFIX=$build/wine WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
    # A display of our own: the first free number from LUMVO_WINE_DISPLAY (default 75) up.
    local n=${LUMVO_WINE_DISPLAY:-75}
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    WINE_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    # A window manager: without one Wine takes about 10 s to close each pop-up window (its
    # shadow windows go 2 s apart). Its HOME keeps its settings inside the build folder.
    mkdir -p "$build/openbox-home"
    HOME="$build/openbox-home" openbox --sm-disable >/dev/null 2>&1 &
    WINE_WM_PID=$!
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$WINE" wineboot --init >/dev/null 2>&1
    fi
    # Wine links the user's Documents, Desktop and the like to the Linux home: what the programs
    # write there stays inside the prefix instead.
    local link
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
        if [ -L "$link" ]; then
            rm "$link"
            mkdir -p "$link"
        fi
    done
    "$WINESERVER" -p >/dev/null 2>&1 || true   # one server for the whole session
    WINE_RUN=$build/wine-run
    cat > "$WINE_RUN" <<RUN
#!/bin/sh
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d' DISPLAY='$DISPLAY'
exec $WINE "\$@"
RUN
    chmod +x "$WINE_RUN"
}

wine_session_end() {
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true
    if [ -n "${WINE_WM_PID:-}" ]; then
        kill "$WINE_WM_PID" 2>/dev/null || true
        wait "$WINE_WM_PID" 2>/dev/null || true
        WINE_WM_PID=
    fi
    if [ -n "${WINE_XVFB_PID:-}" ]; then
        kill "$WINE_XVFB_PID" 2>/dev/null || true
        wait "$WINE_XVFB_PID" 2>/dev/null || true
        WINE_XVFB_PID=
    fi
}
