#!/usr/bin/env bash
# with-xvfb.sh <command...>: runs the command under a private Xvfb server. The server picks a free
# display itself (-displayfd), so tests started in parallel never race for one number, as
# `xvfb-run -a` does.
set -u
dir=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
for _ in $(seq 1 300); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$dir/log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n 1 "$dir/display")" "$@"
status=$?
[ "$status" -eq 0 ] || { echo "with-xvfb: display :$(head -n 1 "$dir/display"), server log:" >&2; cat "$dir/log" >&2; }
exit "$status"
