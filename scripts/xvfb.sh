# Sourced: ensure_display starts a private Xvfb when DISPLAY is unset and
# stops it (stop_display) when the calling shell exits. The server checks
# an xauth cookie kept in a private folder (XAUTHORITY exported), as a
# desktop's does, so a client that drops XAUTHORITY fails here too.
ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local n
  for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  JRN_XAUTH_DIR=$(mktemp -d "${TMPDIR:-/tmp}/jrn-xauth.XXXXXX")
  export XAUTHORITY="$JRN_XAUTH_DIR/Xauthority"
  : >"$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add ":$n" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  Xvfb ":$n" -auth "$XAUTHORITY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  JRN_XVFB_PID=$!
  trap stop_display EXIT
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on $DISPLAY" >&2
  return 1
}

stop_display() {
  [ -n "${JRN_XVFB_PID:-}" ] && kill "$JRN_XVFB_PID" 2>/dev/null
  [ -n "${JRN_XAUTH_DIR:-}" ] && rm -rf "$JRN_XAUTH_DIR"
  return 0
}
