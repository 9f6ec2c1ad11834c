#!/bin/sh
# The DLL's frames of every corpus picture, written by framedump.exe under
# Wine; then the Linux build judged against the references and those frames.
#   with_wine.sh CONFORMANCE WIN32_TREE WINE_RUN CORPUS FRAMES [--report FILE]
set -e
conformance=$1 tree=$2 wine_run=$3 corpus=$4 frames=$5
shift 5
if [ ! -f "$tree/framedump.exe" ]; then
    echo "no win32 build at $tree: skipped"
    exit 77
fi
rm -rf "$frames"
mkdir -p "$frames"
WINEPREFIX="$tree/wineprefix" "$wine_run" "$tree/framedump.exe" "$corpus" "$frames"
exec "$conformance" "$corpus" --wine "$frames" "$@"
