#!/bin/sh
# Installs the browser driver of the page's test (playwright-core, which
# drives the system's chromium over the DevTools protocol and downloads no
# browser of its own) at the exact version of package-lock.json beside this
# script, into the folder given (FOLDER/node_modules). Quiet; does nothing
# when that folder already holds this lock's packages.
# Usage: install.sh FOLDER
set -eu
[ $# -eq 1 ] || { echo "usage: install.sh FOLDER" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
folder=$1
mkdir -p "$folder"

if [ -d "$folder/node_modules/playwright-core" ] && cmp -s "$here/package-lock.json" "$folder/installed-lock.json"; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$folder/"
rm -f "$folder/installed-lock.json"
log="$folder/npm.log"
# PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD: the core package fetches nothing, and
# this says so to any install step that might.
if ! PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$folder" --no-audit --no-fund --loglevel=error >"$log" 2>&1; then
  echo "install.sh: npm ci failed:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
cp "$here/package-lock.json" "$folder/installed-lock.json"
