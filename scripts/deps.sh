#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Only packages that are missing are installed.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ lld pkg-config
  qtbase5-dev libqt5sql5-sqlite qttools5-dev-tools
  libssl-dev openssl zlib1g-dev libsqlite3-dev sqlite3
  libquazip1-qt5-dev unzip
  qtscript5-dev libqt5webkit5-dev
  xvfb xauth fonts-dejavu-core xdg-utils trayer xdotool x11-apps imagemagick twm
  apache2 lighttpd lighttpd-mod-webdav nginx-core libnginx-mod-http-dav-ext rclone curl
  libhttp-parser-dev
  tinyproxy
  adwaita-icon-theme
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  # The web servers are started by the tests themselves, on free ports: their
  # services must not start (and take port 80) at install time.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod +x "$policy"
    trap '$SUDO rm -f "$policy"' EXIT
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
