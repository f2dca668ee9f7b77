#!/usr/bin/env bash
# The manual page must format without a single warning.
set -euo pipefail
page="$(cd "$(dirname "$0")/.." && pwd)/doc/telprobe.1"
out=$(groff -man -ww -z "$page" 2>&1)
if command -v man >/dev/null; then out+=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null); fi
if [ -n "$out" ]; then echo "$out"; exit 1; fi
echo "man-check: doc/telprobe.1 formats without warnings"
