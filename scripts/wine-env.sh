# Sourced by the scripts: a Wine prefix of our own under build/, quiet, without the Mono and
# Gecko installers that a first start would offer.
top=${top:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX="$top/build/wineprefix"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32

# Makes the prefix once; later starts find it ready.
wine_prefix_ready() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w 2>/dev/null || true
  fi
}

# Wine starts its background services with the first program of a session, and they keep that
# program's standard output open. Start them here with nothing attached, so that ctest, which
# waits for the end of each test's output, never waits for them.
wine_services_started() {
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
