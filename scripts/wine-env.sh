# Sourced by the scripts that run the cross build's Windows programs under Wine, headless: its own
# Xvfb display, the Wine prefix inside the build folder (made on first use), one wineserver started
# now and ended, with the display, when the sourcing shell exits.
#   . scripts/wine-env.sh BUILD_DIR
build=$(realpath "$1")

export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer prompts while the prefix is made. No debugger either: Wine's would
# catch a crash and end the program with status 0, so a crashed test run looked like a passed one.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
read -r -t 30 -u "$fd" display || { echo "wine: Xvfb did not start"; exit 1; }
export DISPLAY=":$display"
# A taskbar's 40 pixels at the bottom, as a desktop would announce them: Wine's work area is then
# smaller than the screen, as on Windows. (-noreset keeps the setting after xprop disconnects.)
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1280, 760"

wine_cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap wine_cleanup EXIT

mkdir -p "$WINEPREFIX"
wineserver -p
[ -f "$WINEPREFIX/system.reg" ] || wine wineboot -i >/dev/null 2>&1
