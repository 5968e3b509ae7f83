#!/bin/sh
# Copies the Debian copyright file of the package that ships each shared
# library in LIBDIR (bundled into the viewer's tarball) to OUTDIR/PACKAGE:
#   packaging/bundled-licences.sh LIBDIR OUTDIR
set -eu
libdir=$1
outdir=$2
mkdir -p "$outdir"
for lib in "$libdir"/*.so.*; do
  [ -f "$lib" ] && [ ! -L "$lib" ] || continue
  name=$(basename "$lib")
  owner=
  for dir in /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu; do
    owner=$(dpkg -S "$dir/$name" 2>/dev/null | sed -n '1s/:.*//p') || true
    [ -n "$owner" ] && break
  done
  [ -n "$owner" ] || { echo "bundled-licences: no package ships $name" >&2; exit 1; }
  [ -f "/usr/share/doc/$owner/copyright" ] ||
    { echo "bundled-licences: /usr/share/doc/$owner/copyright is missing" >&2; exit 1; }
  cp "/usr/share/doc/$owner/copyright" "$outdir/$owner"
done
