#!/usr/bin/env bash
# Runs the viewer on the sample settings in a temporary application root for a
# few seconds and saves frames of its window as PNG files. Without a display it
# runs on a private X server (Xvfb). Usage: run-demo.sh [BUILD_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/release}" && pwd)
run_ms=${ZELVIX_DEMO_RUN_MS:-6000}

viewer=$build/viewer/Zelvix
launcher=$build/tools/launcher/zelvix-launch
feeder=$build/tools/weather-feed/weather-feed
listings=$build/tools/listing-gen/listing-gen
for file in "$viewer" "$launcher" "$feeder" "$listings"; do
  [ -x "$file" ] || { echo "missing: $file (build first)" >&2; exit 1; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/zelvix-demo-XXXXXX")
mkdir -p "$root/IniFiles" "$root/windows" "$root/registry" "$root/run" "$root/frames"
chmod 700 "$root/run"
cp "$here"/settings/* "$here"/pictures/* "$root/IniFiles/"
# Logo and picture names in the sample settings are relative to the root.
sed -i "s|@ROOT@|$root|g" "$root/IniFiles/zelvix.ini"
# Listings for all but the last two channels, which show "No Listings".
mkdir -p "$root/listings"
"$listings" "$root/listings" DEMO-NEWS DEMO-SPORT DEMO-MOVIES DEMO-KIDS DEMO-MUSIC DEMO-WEATHER

# The application root, Windows folder and registry all live in the temporary
# root, so the demo touches none of the user's settings.
export ZELVIX_HOME=$root ZELVIX_WINDIR=$root/windows ZELVIX_REGISTRY=$root/registry
export XDG_RUNTIME_DIR=$root/run
export ZELVIX_DEMO_FRAMES=$root/frames ZELVIX_DEMO_FRAME_MS=${ZELVIX_DEMO_FRAME_MS:-1000}
export QT_QPA_PLATFORM=xcb

# The weather feeder fills the banner's readings: outdoor temperature and dew
# point in hundredths of a kelvin, humidex, and pressure in hundredths of a
# centimetre of mercury. It holds the table until the demo ends.
"$feeder" --seconds $((run_ms / 1000 + 30)) 20=29465 30=28315 31=29815 40=7620 >"$root/feeder.out" &
feeder_pid=$!
trap 'kill "$feeder_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q ready "$root/feeder.out" 2>/dev/null && break; sleep 0.1; done

echo "Running the viewer for $((run_ms / 1000)) seconds on the settings in $root/IniFiles"
status=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$launcher" "$run_ms" "$viewer" /DEBUG || status=$?
else
  xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" \
    "$launcher" "$run_ms" "$viewer" /DEBUG || status=$?
fi
[ "$status" -eq 0 ] || echo "The viewer ended with status $status" >&2

count=$(find "$root/frames" -name '*.png' | wc -l)
echo "Saved $count frames of the viewer's window in $root/frames"
echo "The viewer's log: $root/ZELVIXAPP.LOG"
[ "$count" -gt 0 ]
