#!/usr/bin/env bash
# Installs the Debian packages the project needs (only what is missing).
# Usage: scripts/deps.sh [run|test]
set -euo pipefail
what="${1:-run}"
# Build tools (pkg-config finds libsodium); Qt (its own dependencies bring the
# OpenGL headers Qt6::Gui asks for); the Firebird client, headers and the
# embedded engine; libxlsxwriter for the XLSX export; a font for the widgets,
# also under the offscreen platform; Qt's own texts in Russian.
pkgs=(build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools
      firebird-dev libfbclient2 firebird3.0-server-core libsodium-dev libxlsxwriter-dev
      fonts-dejavu-core qt6-translations-l10n)
case "$what" in
  # ccache: rebuilds of the two builds (and of CI's clone) stay quick;
  # clang-format: the format check; openpyxl (for the system's python3): the
  # export tests read the XLSX files back with it; poppler-utils: the print
  # tests read the PDFs back; desktop-file-utils and dpkg-dev: the package
  # test validates the desktop entry and builds the Debian package.
  test) pkgs+=(ccache libgtest-dev clang-format python3-openpyxl poppler-utils desktop-file-utils dpkg-dev) ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
