#!/bin/sh
# Installs the FDSN clients the server's tests run (seisplotjs and the XML
# parser it needs in Node), at the exact versions of package-lock.json
# beside this script, into the folder given (FOLDER/node_modules). Quiet;
# does nothing when that folder already holds this lock's packages.
# Usage: install.sh FOLDER
set -eu
[ $# -eq 1 ] || { echo "usage: install.sh FOLDER" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
folder=$1
mkdir -p "$folder"

# npm ci puts the lock's packages in place and removes any others; the lock
# copied beside them says which lock they came from.
if [ -d "$folder/node_modules/seisplotjs" ] && [ -d "$folder/node_modules/@xmldom/xmldom" ] &&
   cmp -s "$here/package-lock.json" "$folder/installed-lock.json"; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$folder/"
rm -f "$folder/installed-lock.json"
log="$folder/npm.log"
if ! npm ci --prefix "$folder" --no-audit --no-fund --loglevel=error >"$log" 2>&1; then
  echo "install.sh: npm ci failed:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
cp "$here/package-lock.json" "$folder/installed-lock.json"
