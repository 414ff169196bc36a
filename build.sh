#!/usr/bin/env bash
# Zelvix build script. Two commands:
#   ./build.sh test [--sanitize|--tsan]   install what is missing, build, run every test
#   ./build.sh demo                       install what is missing, build, run the viewer on sample data
# ZELVIX_SANITIZE=1 has the same effect as --sanitize. --tsan runs the tests under
# the thread sanitizer, in a build folder of its own (build/tsan).
set -euo pipefail
cd "$(dirname "$0")"

# The format check runs this formatter by its versioned name: another version,
# or another clang-format earlier on the PATH, lays some code out differently.
CLANG_FORMAT=clang-format-14
PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev zlib1g-dev libjpeg62-turbo-dev
  libpng-dev libssl-dev unixodbc-dev libsqliteodbc libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 fonts-dejavu-core xvfb xauth x11-utils "$CLANG_FORMAT" tzdata libpugixml-dev curl
  libx11-dev libxss-dev xdotool locales libdeflate-dev trayer openbox)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Checks the tracked sources only: a scratch file nobody has added yet is not
# the project's code. A tracked file already deleted from the tree is skipped.
check_format() {
  local files=() file
  while IFS= read -r -d '' file; do
    [ -f "$file" ] && files+=("$file")
  done < <(git ls-files -z -- '*.cpp' '*.h' '*.c' 2>/dev/null || true)
  [ ${#files[@]} -gt 0 ] || return 0
  if ! "$CLANG_FORMAT" --dry-run --Werror "${files[@]}" >/dev/null 2>&1; then
    echo "These files are not formatted (run $CLANG_FORMAT -i on them):" >&2
    "$CLANG_FORMAT" --dry-run "${files[@]}" 2>&1 | grep -oE '^[^:]+\.(cpp|h|c)' | sort -u >&2
    return 1
  fi
}

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

command=${1:-}
shift || true
sanitize=${ZELVIX_SANITIZE:-0}
tsan=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    --tsan) tsan=1 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done
if [ "$sanitize" = 1 ] && [ "$tsan" = 1 ]; then
  echo "--sanitize and --tsan exclude each other: run them one after the other" >&2
  exit 2
fi

case "$command" in
  test)
    install_packages
    check_format
    if [ "$sanitize" = 1 ]; then
      dir=build/sanitize
      configure_and_build "$dir" -DZELVIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
      export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
      export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
      export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    elif [ "$tsan" = 1 ]; then
      dir=build/tsan
      configure_and_build "$dir" -DZELVIX_TSAN=ON
      export TSAN_OPTIONS=suppressions=$PWD/tests/tsan.supp:second_deadlock_stack=1
    else
      dir=build/release
      configure_and_build "$dir"
    fi
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 300
    ;;
  demo)
    install_packages
    configure_and_build build/release
    if [ ! -x build/release/viewer/Zelvix ]; then
      echo "The viewer is not built yet: there is no guide to show." >&2
      exit 1
    fi
    exec tools/demo/run-demo.sh build/release
    ;;
  *)
    echo "usage: ./build.sh test [--sanitize|--tsan] | ./build.sh demo" >&2
    exit 2
    ;;
esac
