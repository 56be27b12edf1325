#!/usr/bin/env bash
# Installs what building and testing Dorvo needs on Debian 12, and only what is missing, so a
# second run costs a few dpkg look-ups. Safe to run again at any time.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  make cmake ninja-build g++ pkg-config
  nlohmann-json3-dev libfmt-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth xdotool
  chromium imagemagick librsvg2-bin
  qpdf poppler-utils
  dbus-daemon python3-dbus python3-gi
  # the Windows program: mingw-w64 with POSIX threads, and Wine to run it and its tests
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 x11-utils
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, pinned by package-lock.json; installed again only when the lock file changed.
stamp=node_modules/.dorvo-lock
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$want" > "$stamp"
fi
