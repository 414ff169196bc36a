#!/usr/bin/env bash
# Runs the viewer on the sample settings in a temporary application root for a
# few seconds and saves frames of its window as PNG files; the listings it shows
# come from one update of the client against the update-server stand-in. Without
# a display it runs on a private X server (Xvfb). Usage: run-demo.sh [BUILD_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/release}" && pwd)
run_ms=${ZELVIX_DEMO_RUN_MS:-6000}
# The guide as the operator's viewers show it; ZELVIX_DEMO_LABELLED=1 runs the
# viewer with its diagnostic log, whose labels mark every entry of the frames.
viewer_args=()
[ "${ZELVIX_DEMO_LABELLED:-0}" = 1 ] && viewer_args=(/DEBUG)

viewer=$build/viewer/Zelvix
launcher=$build/tools/launcher/zelvix-launch
feeder=$build/tools/weather-feed/weather-feed
server=$build/tools/update-server/update-server
update=$build/tools/update-once/zelvix-update-once
for file in "$viewer" "$launcher" "$feeder" "$server" "$update"; do
  [ -x "$file" ] || { echo "missing: $file (build first)" >&2; exit 1; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/zelvix-demo-XXXXXX")
mkdir -p "$root/IniFiles" "$root/windows" "$root/registry" "$root/run" "$root/frames"
chmod 700 "$root/run"
cp "$here"/settings/* "$here"/pictures/* "$root/IniFiles/"
# Logo and picture names in the sample settings are relative to the root.
sed -i "s|@ROOT@|$root|g" "$root/IniFiles/zelvix.ini"
mkdir -p "$root/listings" "$root/server/uploads"

# The application root, Windows folder and registry all live in the temporary
# root, so the demo touches none of the user's settings.
export ZELVIX_HOME=$root ZELVIX_WINDIR=$root/windows ZELVIX_REGISTRY=$root/registry
export XDG_RUNTIME_DIR=$root/run
export ZELVIX_DEMO_FRAMES=$root/frames ZELVIX_DEMO_FRAME_MS=${ZELVIX_DEMO_FRAME_MS:-1000}
export QT_QPA_PLATFORM=xcb

server_pid=
feeder_pid=
trap 'kill $server_pid $feeder_pid 2>/dev/null || true' EXIT

# The listings come from a real update: the update-server stand-in answers on
# loopback, and the client's one-shot driver asks it for every channel of the
# settings and writes their listing files, as the client does at its first
# scheduled update. Both end by themselves.
"$server" --port-file "$root/server/port" --journal "$root/server/journal" \
  --expect "$root/server/expect" --upload-dir "$root/server/uploads" \
  --idle-seconds 30 --max-seconds 300 >"$root/server/out" 2>&1 &
server_pid=$!
port=
for _ in $(seq 100); do
  # The port file is written whole, its line end last.
  if [ -s "$root/server/port" ] && [ -z "$(tail -c1 "$root/server/port" | tr -d '\n')" ]; then
    port=$(cat "$root/server/port")
    break
  fi
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { echo "The update-server stand-in did not start" >&2; exit 1; }
export ZELVIX_UPDATE_HOST=127.0.0.1:$port
if ! "$update" listings --deadline 60 >"$root/update.log" 2>&1; then
  cat "$root/update.log" >&2
  echo "The update failed" >&2
  exit 1
fi
echo "The update wrote $(find "$root/listings" -name '*.lch' | wc -l) listing files" \
  "(its log: $root/update.log; what the server sent: $root/server/expect)"

# The weather feeder fills the banner's readings: outdoor temperature and dew
# point in hundredths of a kelvin, humidex, and pressure in hundredths of a
# centimetre of mercury. It holds the table until the demo ends.
"$feeder" --seconds $((run_ms / 1000 + 30)) 20=29465 30=28315 31=29815 40=7620 >"$root/feeder.out" &
feeder_pid=$!
for _ in $(seq 50); do grep -q ready "$root/feeder.out" 2>/dev/null && break; sleep 0.1; done

echo "Running the viewer for $((run_ms / 1000)) seconds on the settings in $root/IniFiles"
status=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$launcher" "$run_ms" "$viewer" "${viewer_args[@]}" || status=$?
else
  xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" \
    "$launcher" "$run_ms" "$viewer" "${viewer_args[@]}" || status=$?
fi
[ "$status" -eq 0 ] || echo "The viewer ended with status $status" >&2

count=$(find "$root/frames" -name '*.png' | wc -l)
echo "Saved $count frames of the viewer's window in $root/frames"
[ ${#viewer_args[@]} -gt 0 ] && echo "The viewer's log: $root/ZELVIXAPP.LOG"
[ "$count" -gt 0 ]
