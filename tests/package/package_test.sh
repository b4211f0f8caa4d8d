#!/usr/bin/env bash
# The Debian package, built from this build tree, unpacked into a scratch root
# (dpkg -x: nothing is installed on the system), holds the four executables and
# the manual page, and each installed executable writes the same information
# file from the sample nodelist as the one it was built from.
# Usage: package_test.sh CPACK BUILD_DIR SAMPLE_NODELIST
set -euo pipefail
cpack=$1 build=$2 sample=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && "$cpack" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = grenlix ] || fail "package name is not grenlix"

root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/grenlix usr/bin/grenlix-dos usr/bin/grenlix-os2 usr/bin/grenlix-win32 \
            usr/share/man/man1/grenlix.1.gz usr/share/man/man1/grenlix-dos.1.gz; do
  [ -e "$root/$file" ] || fail "$file is not in the package"
done

# The manual page formats without a warning.
if command -v groff >/dev/null; then
  warnings=$(zcat "$root/usr/share/man/man1/grenlix.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
fi

# Names are relative: on this host a word that starts with "/" is a switch.
cp "$sample" "$scratch/sample.nodelist"
cd "$scratch"
for exe in grenlix grenlix-dos grenlix-os2 grenlix-win32; do
  for mode in "" /R /Z; do
    "$root/usr/bin/$exe" sample.nodelist installed.inf /O $mode >installed.out ||
      fail "installed $exe $mode ended with status $?"
    "$build/$exe" sample.nodelist built.inf /O $mode >built.out
    [ -s installed.inf ] || fail "installed $exe $mode wrote an empty information file"
    cmp -s installed.inf built.inf && cmp -s installed.out built.out ||
      fail "installed $exe $mode differs from the built one"
  done
done
head -c 9 installed.inf | grep -q '^Zone     $' || fail "the information file does not begin with a Zone line"
echo "package test: $(basename "$deb") installs and runs"
