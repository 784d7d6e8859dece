# Sourced by the install scripts: install_missing PACKAGE... installs with
# apt-get those not yet installed, and says and touches nothing when all are.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# A machine that has just booted may still be running its own apt-get (the
# daily update), and mirrors fail now and then: wait for dpkg's lock, retry
# downloads, and try the whole command again a few times before giving up.
apt_get() {
  local sudo="" try
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  for try in 1 2 3 4; do
    $sudo apt-get -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3 "$@" && return 0
    [ $try -lt 4 ] || break
    echo "apt-get $1 failed (try $try of 4); again in $((try * 15)) s" >&2
    sleep $((try * 15))
  done
  echo "apt-get $1 failed 4 times" >&2
  return 1
}
