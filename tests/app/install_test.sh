#!/usr/bin/env bash
# Installing to a prefix writes a menu entry that runs the game installed
# there: plain, and with characters the entry's syntax reserves. $1: the build.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
app_id=io.github.mofuron.Mofuron
check() { # prefix, the Exec line's program as the entry must write it
  cmake --install "$build" --prefix "$1" >/dev/null
  local entry="$1/share/applications/$app_id.desktop"
  [ -f "$entry" ] || { echo "no menu entry at $entry"; exit 1; }
  local want="Exec=$2"
  grep -qxF "$want" "$entry" || { echo "want '$want' in $entry, got:"; grep '^Exec=' "$entry"; exit 1; }
  grep -qxF "Exec=$2 --host" "$entry" || { echo "the host action does not run $2"; exit 1; }
  ! grep -q '@MOFURON' "$entry" || { echo "left unfilled: $(grep '@MOFURON' "$entry")"; exit 1; }
}
check "$tmp/plain" "$tmp/plain/bin/mofuron"
check "$tmp/with \$pace%" "\"$tmp/with \\\$pace%%/bin/mofuron\""
# DESTDIR stages the same entry under it.
DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/mofuron >/dev/null
grep -qxF "Exec=/opt/mofuron/bin/mofuron" "$tmp/stage/opt/mofuron/share/applications/$app_id.desktop"
echo ok
