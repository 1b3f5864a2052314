#!/usr/bin/env bash
# The .reg file of `carvelctl state registry --output` imported into Wine's
# registry with the registry editor and exported again: the export must read
# exactly as carvelctl's own text, non-ASCII key names and values included.
# Runs in the Wine prefix of $WINEPREFIX, which the caller creates and shuts
# down. Usage: reg_export_wine.sh CARVELCTL SERVER_ROOT
set -euo pipefail
carvelctl=$(realpath "$1")
server_root=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/carvel-reg.XXXXXX")
trap 'rm -rf "$work"' EXIT

export KORRIN_MACHINE_STATE="$work/machine-state.db"
domain="$work/domains/Dömäne"
(umask 077 && printf 'Kennwort-ß\n' >"$work/pw")
"$carvelctl" create-admin --server-root "$server_root" --domain-root "$domain" \
    --doc-root "$work/docs" --admin-user admin --password-file "$work/pw" >/dev/null
"$carvelctl" create-server --server-root "$server_root" --domain-root "$domain" \
    --server-id süd --doc-root "$work/docs" --port 18080 >/dev/null 2>&1

key='HKEY_LOCAL_MACHINE\SOFTWARE\Korrin'
"$carvelctl" state registry "$key" >"$work/expected.reg"
"$carvelctl" state registry "$key" --output "$work/export.reg" >/dev/null

timeout 120 wine regedit /S "$(winepath -w "$work/export.reg")"
timeout 60 wine regedit /E "$(winepath -w "$work/wine.reg")" "$key"
iconv -f UTF-16 -t UTF-8 "$work/wine.reg" | tr -d '\r' >"$work/actual.reg"

if ! grep -q 'Dömäne\\\\süd' "$work/expected.reg"; then
    echo "reg export: the expected text holds no non-ASCII path" >&2
    exit 1
fi
if ! diff -u "$work/expected.reg" "$work/actual.reg"; then
    echo "reg export: Wine's registry does not read back what carvelctl exported" >&2
    exit 1
fi
echo "reg export: Wine's registry editor imported and exported $(grep -c '^\[' "$work/actual.reg") keys unchanged"
