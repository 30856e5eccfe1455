#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks what it holds:
# the programs, the desktop entry and icon, the declared dependencies, and
# that the installed files are valid and the programs start.
#   test_package.sh BUILD_DIR SOURCE_DIR VERSION
# Exit code 77 (skipped) when the Debian packaging tools are missing.
set -uo pipefail
build=$1
src=$2
version=$3

for tool in dpkg-deb dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The package takes the programs as built; bring them up to date first.
cmake --build "$build" --target velmarix velmarix-admin >/dev/null || { echo "FAIL: build"; exit 1; }

mkdir -p "$build/test-tmp"
tmp=$(mktemp -d "$build/test-tmp/package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb="$tmp/out/velmarix_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  ls -l "$tmp/out"
  echo "FAIL: no package $deb"
  exit 1
fi
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# ---- control fields ----
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velmarix ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] || fail "no Section"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
# Each dependency as a package name, one a line.
names=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | sort -u)
for want in 'libqt6widgets6' 'libqt6core6' 'libqt6gui6' 'libfbclient2' 'firebird3.0-server-core' \
            'libsodium[0-9]+' 'libxlsxwriter[0-9a-z]*' 'libc6'; do
  grep -Eqx "$want" <<<"$names" || fail "Depends names no $want"
done
# The engine package is the one that holds the embedded engine here.
if owner=$(dpkg -S 'libEngine12.so' 2>/dev/null); then
  pkg=${owner%%:*}
  grep -qx "$pkg" <<<"$names" || fail "the engine's package $pkg is not in Depends"
fi

# ---- files ----
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$tmp/files"
echo "files:"
grep -v '/$' "$tmp/files" | sed 's/^/  /'
for f in /usr/bin/velmarix /usr/bin/velmarix-admin /usr/share/applications/velmarix.desktop \
         /usr/share/icons/hicolor/scalable/apps/velmarix.svg; do
  grep -qx "$f" "$tmp/files" || fail "$f is not in the package"
done
if [ -f "$src/docs/velmarix-admin.1" ]; then
  grep -qx /usr/share/man/man1/velmarix-admin.1.gz "$tmp/files" || fail "the man page is not in the package"
fi
# Nothing but the two programs in bin, nothing outside /usr (no tests, no
# libraries of the build, no headers).
bins=$(grep -E '^/usr/bin/.+[^/]$' "$tmp/files" | sort | tr '\n' ' ')
[ "$bins" = "/usr/bin/velmarix /usr/bin/velmarix-admin " ] || fail "programs in /usr/bin: $bins"
outside=$(grep -vE '^/usr(/|$)|^/$' "$tmp/files" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
grep -qE '^/usr/(include|lib)/' "$tmp/files" && fail "headers or libraries in the package"

# ---- the installed files ----
root="$tmp/root"
dpkg-deb -x "$deb" "$root"
desktop="$root/usr/share/applications/velmarix.desktop"
if [ -f "$desktop" ]; then
  if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$desktop" 2>&1)
    [ $? -eq 0 ] && [ -z "$out" ] || fail "desktop-file-validate: $out"
  else
    echo "desktop-file-validate is not installed: the desktop entry is not validated"
  fi
  for line in 'Type=Application' 'Name=Velmarix' 'Exec=velmarix' 'Icon=velmarix' 'Categories=Office;Database;'; do
    grep -qx "$line" "$desktop" || fail "the desktop entry has no '$line'"
  done
  # Cyrillic text: bytes 0xD0 and 0xD1 lead its letters in UTF-8.
  LC_ALL=C grep -Eq $'^Name\\[ru\\]=.*[\xd0\xd1]' "$desktop" || fail "the desktop entry has no Russian name"
  LC_ALL=C grep -Eq $'^Comment\\[ru\\]=.*[\xd0\xd1]' "$desktop" || fail "the desktop entry has no Russian comment"
fi
svg="$root/usr/share/icons/hicolor/scalable/apps/velmarix.svg"
if [ -f "$svg" ]; then
  if command -v xmllint >/dev/null; then
    xmllint --noout "$svg" || fail "the icon is not well-formed XML"
  else
    python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$svg" ||
      fail "the icon is not well-formed XML"
  fi
  grep -q '<svg' "$svg" || fail "the icon is no SVG"
fi
for exe in velmarix velmarix-admin; do
  f="$root/usr/bin/$exe"
  [ -x "$f" ] || { fail "$exe is not executable"; continue; }
  # Every library it needs is found on this system, none in the build tree.
  missing=$(ldd "$f" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$exe: $missing"
  ldd "$f" | grep -q "$build" && fail "$exe loads libraries from the build tree"
  # Stripped: no debugging sections in the package.
  readelf -S "$f" | grep -q '\.debug_info' && fail "$exe is not stripped"
done
# The installed admin tool runs.
if [ -x "$root/usr/bin/velmarix-admin" ]; then
  LC_ALL=C.UTF-8 "$root/usr/bin/velmarix-admin" --help >"$tmp/help" 2>&1 ||
    fail "velmarix-admin --help: $(cat "$tmp/help")"
  grep -q 'create-db' "$tmp/help" || fail "velmarix-admin --help does not list create-db"
fi

if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" || echo "lintian reported the above (not counted as a failure)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
