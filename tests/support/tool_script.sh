# What the shell tests of the kelpa tool share, sourced by each: tool_script_start, the checks'
# fail, and tool_script_end.

# tool_script_start NAME ARGS...: ARGS is the command that runs the tool (the emulator first on
# the Windows build; none runs $KELPA_BIN/kelpa). Sets kelpa, windows (1 for kelpa.exe) and
# work, a scratch folder named after NAME, entered now and removed at the exit, read-only
# entries and all.
tool_script_start() {
  local name=$1
  shift
  if [ $# -gt 0 ]; then
    kelpa=("$@")
  else
    kelpa=("$(realpath "${KELPA_BIN:?KELPA_BIN names the folder of the kelpa tool}/kelpa")")
  fi
  windows=0
  case "${kelpa[-1]}" in *.exe) windows=1 ;; esac
  work=$(mktemp -d "${TMPDIR:-/tmp}/kelpa-$name.XXXXXX")
  trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
  cd "$work" || exit 1
  failures=0
}

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The script's status: 0 when no check failed.
tool_script_end() {
  [ "$failures" -eq 0 ] && echo "all passed" && exit 0
  echo "$failures failure(s)" >&2
  exit 1
}
