#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it, runs the
# installed program and purges the package again. Needs root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TELPROBE_PKG_BUILD:-$top/build-pkg}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTELPROBE_TESTS=OFF -DTELPROBE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target telprobe packaged_docs
(cd "$build" && rm -f telprobe_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/telprobe_*.deb)
echo "package-check: built $(basename "$deb")"
# Debian's own checks: no error and no warning.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges is not recommended' || true
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >/dev/null 2>&1 || { echo "package-check: lintian FAILED"; exit 1; }
echo "package-check: lintian clean"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null
status=0
/usr/bin/telprobe -? >/dev/null 2>&1 || status=$?
[ -f /usr/share/man/man1/telprobe.1.gz ] || [ -f /usr/share/man/man1/telprobe.1 ] || { echo "package-check: manual page missing"; status=1; }
for doc in README.md doc/dos.md; do
  [ -f /usr/share/doc/telprobe/$doc ] || [ -f /usr/share/doc/telprobe/$doc.gz ] || { echo "package-check: /usr/share/doc/telprobe/$doc missing"; status=1; }
done
# -W from the installed program: the user's file, nothing beside /usr/bin/telprobe.
home=$(mktemp -d)
HOME=$home XDG_CONFIG_HOME= /usr/bin/telprobe -W -P2 >/dev/null 2>&1 || { echo "package-check: -W failed"; status=1; }
[ -f "$home/.config/telprobe/TELPROBE.INI" ] || { echo "package-check: -W wrote no user file"; status=1; }
[ ! -e /usr/bin/TELPROBE.INI ] || { echo "package-check: -W wrote /usr/bin/TELPROBE.INI"; status=1; }
rm -rf "$home"
files=$(dpkg -L telprobe | grep -v '^/\.$')
apt-get purge -y -qq telprobe >/dev/null
for f in $files; do
  # Shared directories such as /usr/share/doc stay; the package's own go.
  if [ -f "$f" ] || [ -L "$f" ] || { [ -d "$f" ] && [ -z "$(ls -A "$f")" ] && [ "${f#*telprobe}" != "$f" ]; }; then
    echo "package-check: $f left behind after purge"; status=1
  fi
done
if dpkg-query -W telprobe >/dev/null 2>&1; then echo "package-check: still known to dpkg after purge"; status=1; fi
if [ $status -ne 0 ]; then echo "package-check: FAILED ($status)"; exit 1; fi
echo "package-check: installed telprobe -? exited 0, -W wrote the user's file; package purged cleanly"
