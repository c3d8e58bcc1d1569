#!/bin/sh
# tests/arcv/signed_package_test.sh ARCV INSTALLER INF WORK: a package for Windows users as an
# author makes it: packed by arcv with its default stub (the Windows one) and the author's
# product name, version, company and description, signed with a key made
# here (openssl, osslsigncode), verified, read by arcv as the unsigned package is, and run under
# Wine (on a display and prefix of its own, tests/win32/wine_session.sh) until its installer has
# done its work. INSTALLER is the Windows demo's SETUPMN.EXE: with /auto it copies SETUP.INF to
# C:\DEMO\DEMO.INF and ends after 3 seconds.
set -eu
arcv=$1
installer=$2
inf=$3
work=$4
session=$(cd "$(dirname "$0")/../win32" && pwd)/wine_session.sh

fail() {
  echo "signed_package_test: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/files"
cd "$work"
trap '"$session" stop "$work/wine" >/dev/null 2>&1 || true' EXIT
cp "$installer" files/SETUPMN.EXE
cp "$inf" files/SETUP.INF

# A package whose size is no multiple of 8, so that the signing tool pads it before the table.
members="SETUPMN.EXE SETUP.INF"
pad=0
while :; do
  "$arcv" pack -q -o SETUP.EXE --product-name "Demo Product" --product-version 2.1 --company "Demo Maker" \
    --description "Demo setup" -C files $members
  [ $(($(stat -c %s SETUP.EXE) % 8)) -ne 0 ] && break
  pad=$((pad + 1))
  printf x >"files/PAD$pad.TXT"
  members="$members PAD$pad.TXT"
done
"$arcv" info SETUP.EXE >info.txt
grep -q "^Stub: 32-bit Windows program" info.txt || fail "the default stub is not the Windows one"
for line in 'product name           "Demo Product"' 'product version        "2.1"' 'company                "Demo Maker"' \
  'description            "Demo setup"' 'product version 2.1.0.0' 'execution level requireAdministrator'; do
  grep -qF "$line" info.txt || fail "info does not show $line: $(cat info.txt)"
done

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=setup16 test" \
  >/dev/null 2>&1 || fail "openssl could not make a key"
osslsigncode sign -certs cert.pem -key key.pem -n "setup16 test" -in SETUP.EXE -out SIGNED.EXE >sign.txt 2>&1 ||
  fail "osslsigncode sign: $(cat sign.txt)"
osslsigncode verify -CAfile cert.pem SIGNED.EXE >verify.txt 2>&1 || fail "osslsigncode verify: $(cat verify.txt)"

# arcv reads the signed package as the unsigned one, and names the signature.
"$arcv" test SIGNED.EXE >test.txt 2>&1 || fail "arcv test of the signed package: $(cat test.txt)"
"$arcv" list --json SETUP.EXE | sed 's/"SETUP.EXE"/"P"/g' >unsigned.json
"$arcv" list --json SIGNED.EXE | sed 's/"SIGNED.EXE"/"P"/g' >signed.json
cmp -s unsigned.json signed.json || fail "the listings differ: $(cat unsigned.json) / $(cat signed.json)"
"$arcv" extract -q SIGNED.EXE -d out
for file in SETUPMN.EXE SETUP.INF; do
  cmp -s "files/$file" "out/$(echo "$file" | tr A-Z a-z)" || fail "$file extracted from the signed package differs"
done
table=$(( ($(stat -c %s SETUP.EXE) + 7) / 8 * 8 ))
"$arcv" info SIGNED.EXE | grep -q "^Signature: certificate table at offset $table, " ||
  fail "info does not report the table at $table: $("$arcv" info SIGNED.EXE)"
"$arcv" info --json SIGNED.EXE | grep -q "\"signature\":{\"offset\":$table,\"size\":[1-9]" ||
  fail "info --json does not report the table at $table"

# Under Wine, the signed package runs to its installer.
"$session" start "$work/wine" >/dev/null 2>&1 || fail "no Wine session"
WINEPREFIX="$work/wine/prefix" WINEDEBUG=-all DISPLAY=$(cat "$work/wine/display") WINEDLLOVERRIDES=mscoree,mshtml= \
  timeout 120 wine SIGNED.EXE /auto >wine.txt 2>&1 || fail "the signed package under Wine: $(cat wine.txt)"
cmp -s files/SETUP.INF "$work/wine/prefix/drive_c/DEMO/DEMO.INF" || fail "the installer of the signed package did not run"
echo "signed_package_test: signed, verified, read and run (certificate table at $table)"
