#!/usr/bin/env bash
# The Debian package, built from this build tree, passes lintian without an
# error or a warning; unpacked into a scratch root (dpkg -x: nothing is
# installed on the system) it holds the four executables, the manual page under
# each one's name and a bash completion for each, and each installed executable
# writes the same information file from the sample nodelist as the one it was
# built from.
# Usage: package_test.sh CPACK BUILD_DIR SAMPLE_NODELIST [hardened|sanitized]
# (a sanitized build goes without the checked calls, see cmake/hardening.cmake)
set -euo pipefail
cpack=$1 build=$2 sample=$3 build_kind=${4:-hardened}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && "$cpack" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = grenlix ] || fail "package name is not grenlix"

# lintian's own overrides, shipped in the package, cover what is by design;
# anything else it warns about fails the test, and so does an executable that
# lacks immediate binding or checked calls (lintian tells those only as
# information).
command -v lintian >/dev/null || fail "lintian is not installed (tools/install-deps base)"
findings='^[EW]: |^I: .* hardening-no-bindnow'
[ "$build_kind" = sanitized ] || findings+='|^I: .* hardening-'
# lintian leaves a database file of its own behind in the temporary folder
# (mldbm-elf-*): it is given one in the scratch folder, which goes at the end.
mkdir "$scratch/lintian-tmp"
if ! TMPDIR=$scratch/lintian-tmp lintian --fail-on error,warning --display-info "$deb" \
      >"$scratch/lintian.log" 2>&1 ||
   grep -Eq "$findings" "$scratch/lintian.log"; then
  cat "$scratch/lintian.log" >&2
  fail "lintian reports errors, warnings or missing hardening, or did not run"
fi

root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/grenlix usr/bin/grenlix-dos usr/bin/grenlix-os2 usr/bin/grenlix-win32 \
            usr/share/man/man1/grenlix.1.gz usr/share/bash-completion/completions/grenlix; do
  [ -e "$root/$file" ] || fail "$file is not in the package"
done
zcat "$root/usr/share/doc/grenlix/changelog.gz" | head -n 1 |
  grep -q "^grenlix ($(dpkg-deb -f "$deb" Version)) " ||
  fail "the changelog's latest entry is not for this version"
# Each target's name finds the one manual page and the one completion.
for target in dos os2 win32; do
  [ "$(readlink "$root/usr/share/man/man1/grenlix-$target.1.gz")" = grenlix.1.gz ] ||
    fail "grenlix-$target.1.gz is not a link to grenlix.1.gz"
  [ "$(readlink "$root/usr/share/bash-completion/completions/grenlix-$target")" = grenlix ] ||
    fail "the completion of grenlix-$target is not a link to grenlix's"
done

# The manual page formats without a warning.
if command -v groff >/dev/null; then
  warnings=$(zcat "$root/usr/share/man/man1/grenlix.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
fi

cp "$sample" "$scratch/sample.nodelist"
cd "$scratch"

# The bash completion, as bash-completion loads it: completes WORDS... (the
# last one the word being typed) and prints the candidates on one line.
complete_words() {
  bash -c 'source "$1"; shift
    function=$(complete -p "$1" | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    "$function" "$1" "${@: -1}" "${@: -2:1}"
    echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/grenlix" "$@"
}
expect_completion() {  # expect_completion "CANDIDATES" WORDS...
  local expected=$1 got
  shift
  got=$(complete_words "$@") || fail "no completion for $1"
  [ "$got" = "$expected" ] || fail "completing '$*' gave '$got', not '$expected'"
}
expect_completion "/? /Z /R /O" grenlix /
expect_completion "/Z /R /O" grenlix sample.nodelist /
expect_completion "/Z" grenlix-dos sample.nodelist out.inf /z
expect_completion "--zones --regions --overwrite --strict --ignore-crc --unchanged-status --history --quiet --verbose --format= --changes= --changes --nodes --find= --find --help --version --" grenlix --
expect_completion "text json csv html" grenlix --format ""
expect_completion "json" grenlix sample.nodelist --format j
expect_completion "--format=csv" grenlix --format=c
expect_completion "$scratch/sample.nodelist" grenlix "$scratch/sam"
expect_completion "sample.nodelist" grenlix-os2 /O sam
touch ./-sample.inf
expect_completion "-sample.inf" grenlix-win32 -s
expect_completion "-sample.inf" grenlix -- -s
# The weeks of a history database named on the line, by their dates.
if command -v sqlite3 >/dev/null; then
  "$root/usr/bin/grenlix" -q --history sample.nodelist history.db || fail "the installed grenlix recorded no week"
  expect_completion "--changes=2026-02-09" grenlix history.db --changes=2026
  expect_completion "" grenlix sample.nodelist --changes=2026
fi

# Names are relative: for the targets a word that starts with "/" is a switch.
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
