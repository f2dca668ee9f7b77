#!/usr/bin/env bash
# Builds the Debian package, installs it, runs the installed program and
# removes the package again. Needs root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TELPROBE_PKG_BUILD:-$top/build-pkg}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTELPROBE_TESTS=OFF -DTELPROBE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target telprobe
(cd "$build" && rm -f telprobe_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/telprobe_*.deb)
echo "package-check: built $(basename "$deb")"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null
status=0
/usr/bin/telprobe -? >/dev/null 2>&1 || status=$?
[ -f /usr/share/man/man1/telprobe.1.gz ] || [ -f /usr/share/man/man1/telprobe.1 ] || { echo "package-check: manual page missing"; status=1; }
for doc in README.md doc/dos.md; do
  [ -f /usr/share/doc/telprobe/$doc ] || [ -f /usr/share/doc/telprobe/$doc.gz ] || { echo "package-check: /usr/share/doc/telprobe/$doc missing"; status=1; }
done
apt-get remove -y -qq telprobe >/dev/null
if [ -e /usr/bin/telprobe ]; then echo "package-check: /usr/bin/telprobe left behind"; status=1; fi
if [ $status -ne 0 ]; then echo "package-check: FAILED ($status)"; exit 1; fi
echo "package-check: installed telprobe -? exited 0; package removed cleanly"
