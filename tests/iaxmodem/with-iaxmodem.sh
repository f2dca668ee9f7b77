#!/usr/bin/env bash
# Runs a command with a software modem (iaxmodem) on COM1: starts iaxmodem
# on a fresh pty with the configuration beside this script, sets
# TELPROBE_COM1 to that pty, runs the command and stops the modem on every
# way out. Exits with the command's exit code, or 125 when the modem could
# not be started.
# Usage: with-iaxmodem.sh COMMAND [ARGS...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v iaxmodem >/dev/null; then
  echo "with-iaxmodem: iaxmodem is not installed" >&2
  exit 125
fi
dir=$(mktemp -d /tmp/telprobe-iax.XXXXXX)
pid=
stop() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# A free local UDP port for the modem's IAX side.
port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
device="$dir/ttyIAX"
sed -e "s|@DEVICE@|$device|" -e "s|@PORT@|$port|" "$here/iaxmodem.conf" > "$dir/modem.conf"
# iaxmodem takes a name under /etc/iaxmodem; climbing out of it reaches our
# own file without touching the system's configuration.
iaxmodem "../..$dir/modem.conf" > "$dir/iaxmodem.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  [ -e "$device" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ ! -e "$device" ]; then
  echo "with-iaxmodem: iaxmodem did not create $device:" >&2
  cat "$dir/iaxmodem.log" >&2
  exit 125
fi
export TELPROBE_COM1="$device"
"$@"
