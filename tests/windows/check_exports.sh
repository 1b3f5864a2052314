#!/usr/bin/env bash
# The export table of carvel.dll must hold exactly the names that
# libcarvel.so exports: the natives of installConfig, the class installConfig
# and the four password functions, nothing more and nothing less.
# Usage: check_exports.sh CARVEL_DLL LIBCARVEL_SO
set -euo pipefail
dll=$1
so=$2

dll_names=$(x86_64-w64-mingw32-objdump -p "$dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
so_names=$(nm -D --defined-only "$so" | awk '{print $3}' | sort)

if [ -z "$so_names" ] || ! grep -qx pw_enc <<<"$so_names"; then
    echo "no exports read from $so" >&2
    exit 1
fi
if [ "$dll_names" != "$so_names" ]; then
    echo "the exports differ (< carvel.dll, > libcarvel.so):" >&2
    diff <(echo "$dll_names") <(echo "$so_names") >&2 || true
    exit 1
fi
echo "carvel.dll exports the same $(wc -l <<<"$dll_names") names as libcarvel.so"
