#!/bin/sh
# The game's window on a bare X server: its Motif hints must offer neither a
# resize border nor maximising, only moving, minimising and closing.
#   x11_hints_test.sh PATH/TO/mofuron
set -eu
game=$1
if [ -z "${MOFURON_IN_XVFB:-}" ]; then
  MOFURON_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$@"
fi

QT_QPA_PLATFORM=xcb "$game" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
id=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
hints=$(xprop -id "$id" _MOTIF_WM_HINTS)
echo "$hints"
# "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = flags, functions, decorations, input, status"
set -- $(echo "$hints" | sed -n 's/.*= *//p' | tr -d ',')
[ $# -eq 5 ] || { echo "no Motif hints on the window"; exit 1; }
flags=$(($1)) functions=$(($2)) decorations=$(($3))
fail=0
[ $((flags & 3)) -eq 3 ] || { echo "functions and decorations not both given"; fail=1; }
# Functions: all 1, resize 2, move 4, minimise 8, maximise 16, close 32.
[ $((functions & (1 | 2 | 16))) -eq 0 ] || { echo "resizing or maximising offered"; fail=1; }
[ $((functions & (4 | 8 | 32))) -eq $((4 | 8 | 32)) ] || { echo "move, minimise or close missing"; fail=1; }
# Decorations: all 1, resize handles 4, maximise button 64.
[ $((decorations & (1 | 4 | 64))) -eq 0 ] || { echo "resize handles or maximise button drawn"; fail=1; }
exit $fail
