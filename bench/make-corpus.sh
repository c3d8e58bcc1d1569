#!/usr/bin/env bash
# bench/make-corpus.sh OUT [CACHE]: makes the benchmark corpus, files of the kinds a setup package
# carries, from Debian packages that it fetches with `apt-get download` into CACHE (default
# OUT.cache) and unpacks there; nothing is installed from them. The same package versions give
# the same corpus, byte for byte.
#
#   OUT/pe/     Windows programs and libraries (PE), their debug sections stripped as shipped
#   OUT/text/   CRLF plain text (manual pages rendered, licence texts) and LF roff sources
#   OUT/inf/    INF and INI files: CRLF, sections of key=value lines
#   OUT/bmp/    uncompressed BMP images: 640x480 billboards in 8 and 4 bits, pictures in 24 bits
#   OUT/all.bin          every file above, one after the other in path order
#   OUT/MANIFEST.sha256  the checksum of every file
#   OUT/SUMMARY.txt      the package versions and the files and bytes of each kind
#
# Needs dpkg-deb, strip (binutils, which reads PE files), groff (groff-base) and python3; it
# says which are missing instead of installing them.
set -euo pipefail
export LC_ALL=C
umask 022

OUT=${1:?usage: bench/make-corpus.sh OUT [CACHE]}
OUT=${OUT%/}
CACHE=${2:-$OUT.cache}
HERE=$(cd "$(dirname "$0")" && pwd)
PACKAGES=(libwine gcc-mingw-w64-i686-win32-runtime manpages manpages-dev desktop-base)

missing=()
for tool in dpkg-deb strip groff python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "make-corpus: missing ${missing[*]} (on Debian: apt-get install dpkg binutils groff-base python3)" >&2
  exit 2
fi

mkdir -p "$CACHE"
CACHE=$(cd "$CACHE" && pwd)
for package in "${PACKAGES[@]}"; do
  if ! compgen -G "$CACHE/${package}_*.deb" >/dev/null; then
    (cd "$CACHE" && apt-get download -qq "$package")
  fi
done

# Each package unpacked afresh, its newest version when the cache holds several.
rm -rf "$CACHE/unpacked"
mkdir -p "$CACHE/unpacked"
: >"$CACHE/versions.txt"
for package in "${PACKAGES[@]}"; do
  deb=$(ls "$CACHE/${package}"_*.deb | sort -V | tail -n 1)
  dpkg-deb -x "$deb" "$CACHE/unpacked/$package"
  echo "$package $(dpkg-deb -f "$deb" Version)" >>"$CACHE/versions.txt"
done

rm -rf "$OUT"
mkdir -p "$OUT"
python3 "$HERE/corpus_files.py" "$CACHE/unpacked" "$CACHE/versions.txt" "$OUT"
cat "$OUT/SUMMARY.txt"
