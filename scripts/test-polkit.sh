# Sourced by scripts/package-test.sh (as root): the system bus and polkit
# as a desktop has them, and a rule that answers the updater's upgrade
# prompt for the test user, as an administrator would. Machines without
# systemd (CI) run neither; what this starts, it stops again.
#   start_test_polkit USER   stop_test_polkit
polkit_rule=/etc/polkit-1/rules.d/49-dovuvuzi-package-test.rules
polkit_started_bus=0
polkit_daemon=

start_test_polkit() {
  local user=$1 app_id=$2
  cat >"$polkit_rule" <<RULE
// Written by scripts/package-test.sh for its run only.
polkit.addRule(function (action, subject) {
  if (action.id == "$app_id.update" && subject.user == "$user")
    return polkit.Result.YES;
});
RULE
  if [ ! -S /run/dbus/system_bus_socket ]; then
    mkdir -p /run/dbus
    dbus-daemon --system --fork --nopidfile
    polkit_started_bus=1
  fi
  if ! pgrep -x polkitd >/dev/null; then
    /usr/lib/polkit-1/polkitd --no-debug >/dev/null 2>&1 &
    polkit_daemon=$!
  fi
  # polkitd reads the rules once it owns its name on the bus.
  for _ in $(seq 1 100); do
    dbus-send --system --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null |
      grep -q 'boolean true' && return 0
    sleep 0.1
  done
  echo "polkitd did not come up" >&2
  return 1
}

stop_test_polkit() {
  rm -f "$polkit_rule"
  if [ -n "$polkit_daemon" ]; then
    kill "$polkit_daemon" 2>/dev/null || true
    polkit_daemon=
  fi
  if [ "$polkit_started_bus" = 1 ]; then
    pkill -x -f 'dbus-daemon --system --fork --nopidfile' 2>/dev/null || true
    rm -f /run/dbus/system_bus_socket
    polkit_started_bus=0
  fi
}
