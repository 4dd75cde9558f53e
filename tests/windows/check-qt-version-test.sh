#!/bin/sh
# scripts/check-qt-version on copies of the three files that carry the shipped
# Qt's version: the copy as it is passes, and each planted disagreement fails
# naming where it is.
#   check-qt-version-test.sh ROOT
set -u
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# plant NAME EDIT EXPECTED-TEXT: a fresh copy, EDIT run inside it, must fail
# with EXPECTED-TEXT in its output.
plant() {
  name=$1 edit=$2 expected=$3
  tree="$work/$name"
  mkdir -p "$tree/packaging/windows" "$tree/cmake" "$tree/docs"
  cp "$root/packaging/windows/qt-source.txt" "$root/packaging/windows/bundled-files.txt" "$tree/packaging/windows/"
  cp "$root/cmake/qt-mingw-archive.sha256" "$tree/cmake/"
  (cd "$tree" && sh -c "$edit")
  out=$("$root/scripts/check-qt-version" "$tree" 2>&1)
  rc=$?
  if [ -z "$edit" ]; then
    [ "$rc" -eq 0 ] || { echo "FAIL: the copy as it is refused: $out"; failures=$((failures + 1)); return; }
  elif [ "$rc" -eq 0 ] || ! printf '%s\n' "$out" | grep -qF -- "$expected"; then
    echo "FAIL: $name: exit $rc, expected a refusal naming '$expected': $out"
    failures=$((failures + 1))
    return
  fi
  echo "ok: $name: $(printf '%s\n' "$out" | tail -n 1)"
}

# Put together here, so that this file names no other version itself.
older="5.15.8" older="$older+dfsg-11+deb12u2"
folder="qt-5.15.9" folder="$folder-mingw"
plant as-is "" ""
plant other-debian-revision "echo 'built against $older' > docs/notes.md" "docs/notes.md:1: $older"
plant other-cache-folder "echo 'see ~/.cache/veskaro/$folder-1234' > docs/cache.md" "docs/cache.md:1: $folder"
plant version-raised-alone "sed -i 's/deb12u3/deb12u4/' packaging/windows/qt-source.txt" "qt-mingw-archive.sha256 does not name"
plant row-written-out "sed -i 's/@QT_VERSION@ (Debian @QT_DEBIAN_VERSION@)/5.15.8 (Debian 5.15.8+dfsg-11+deb12u3)/' packaging/windows/bundled-files.txt" "does not take the Qt's versions"
[ "$failures" -eq 0 ]
