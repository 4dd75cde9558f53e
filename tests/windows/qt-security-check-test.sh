#!/bin/sh
# The verdicts of scripts/qt-security-check on a table of Debian versions,
# where plain string or numeric order would give the wrong answer.
#   qt-security-check-test.sh CHECKER
set -u
checker=$1
failures=0

# expect SHIPPED EXIT ARCHIVE-VERSIONS...
expect() {
  shipped=$1 want=$2
  shift 2
  out=$(printf '%s\n' "$@" | "$checker" "$shipped")
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: shipped $shipped, archive [$*]: exit $got, expected $want: $out"
    failures=$((failures + 1))
    return
  fi
  case $want in
  3) case $out in WARNING:*BEHIND*) ;; *) echo "FAIL: no loud warning for $shipped: $out"; failures=$((failures + 1)) ;; esac ;;
  *) case $out in *WARNING*|*BEHIND*) echo "FAIL: warning for $shipped: $out"; failures=$((failures + 1)) ;; esac ;;
  esac
  echo "ok: shipped $shipped, archive [$*]: $out"
}

expect 5.15.8+dfsg-11+deb12u3 0 5.15.8+dfsg-11+deb12u3
# The same version in several suites, listed twice.
expect 5.15.8+dfsg-11+deb12u3 0 5.15.8+dfsg-11 5.15.8+dfsg-11+deb12u3 5.15.8+dfsg-11+deb12u3
# A security update: u4 after u3, whatever order the lists come in.
expect 5.15.8+dfsg-11+deb12u3 3 5.15.8+dfsg-11+deb12u4 5.15.8+dfsg-11
expect 5.15.8+dfsg-11+deb12u3 3 5.15.8+dfsg-11 5.15.8+dfsg-11+deb12u4
# u10 is newer than u9 (a string comparison says otherwise).
expect 5.15.8+dfsg-11+deb12u9 3 5.15.8+dfsg-11+deb12u10
expect 5.15.8+dfsg-11+deb12u10 0 5.15.8+dfsg-11+deb12u9 5.15.8+dfsg-11+deb12u10
# The newest picked from several in Debian's order, not the list's or a string's.
expect 5.15.8+dfsg-11+deb12u9 3 5.15.8+dfsg-11+deb12u10 5.15.8+dfsg-11+deb12u9
# A point release's own revision is newer than any +deb12uN of the one before.
expect 5.15.8+dfsg-11+deb12u3 3 5.15.8+dfsg-12
# A new upstream release in the archive.
expect 5.15.8+dfsg-11+deb12u3 3 5.15.10+dfsg-1
# A tilde sorts before the release it precedes: an archive with only a
# pre-release of the shipped version does not make us behind.
expect 5.15.8+dfsg-11+deb12u3 0 5.15.8+dfsg-11+deb12u3~rc1
# The bundled one newer than the archive (e.g. raised before the archive synced).
expect 5.15.8+dfsg-11+deb12u4 0 5.15.8+dfsg-11+deb12u3
# An epoch outranks everything after it.
expect 5.15.8+dfsg-11+deb12u3 3 1:5.15.2+dfsg-1
expect 5.15.8+dfsg-11+deb12u3 3 1:5.15.2+dfsg-1 5.15.8+dfsg-11+deb12u3
# Nothing known: said so, never counted as up to date.
expect 5.15.8+dfsg-11+deb12u3 4

[ "$failures" -eq 0 ] || { echo "$failures verdict(s) wrong"; exit 1; }
