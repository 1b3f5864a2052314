#!/usr/bin/env bash
# Builds ICU's common and i18n libraries and its data for 64-bit Windows with
# mingw-w64, as static libraries, from Debian's source package of the same ICU
# version as the native one (libicu-dev). The result goes to a cache folder
# outside the source tree and is reused while it holds that version:
#   ${CARVEL_ICU_MINGW_CACHE:-$HOME/.cache/carvel/icu-mingw}/<version>/{include,lib}
# Prints that folder's path as its last line; the Windows build takes it as
# -DCARVEL_ICU_ROOT=<folder>.
#
# A cross build of ICU needs a native build tree of the same source (its tools
# package the data), so both are built. The source package carries the data
# as one prebuilt archive, which goes whole into the static data library.
# The compilers' output goes to a log beside the cache, shown on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source_root=$PWD

scripts/install-deps.sh build wine

version=$(dpkg-query -W -f='${Version}' libicu-dev)
cache_root=${CARVEL_ICU_MINGW_CACHE:-$HOME/.cache/carvel/icu-mingw}
prefix="$cache_root/$version"
if [ -f "$prefix/.complete" ]; then
    echo "ICU $version for mingw-w64: reusing $prefix" >&2
    echo "$prefix"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/carvel-icu-mingw.XXXXXX")
src_list=/etc/apt/sources.list.d/carvel-icu-source.sources
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

# The package lists must never stay as an update with only the source entry
# left them: the entry goes and the lists are read again at once, also when
# the download fails.
restore_lists() {
    if [ -f "$src_list" ]; then
        $sudo rm -f "$src_list"
        $sudo apt-get update -qq || true
    fi
}
cleanup() {
    restore_lists
    rm -rf "$work"
}
trap cleanup EXIT

echo "== ICU $version source (Debian source package icu)" >&2
# The source entries mirror the binary ones the machine already has.
mapfile -t binary_lists < <(ls /etc/apt/sources.list.d/*.sources 2>/dev/null)
if [ ${#binary_lists[@]} -eq 0 ]; then
    echo "no deb822 source list in /etc/apt/sources.list.d to mirror" >&2
    exit 2
fi
sed -n 's/^Types:.*\bdeb\b.*/Types: deb-src/;p' "${binary_lists[@]}" |
    grep -v '^#' | $sudo tee "$src_list" >/dev/null
$sudo apt-get update -qq
(cd "$work" && apt-get source -qq --download-only "icu=$version")
restore_lists
(cd "$work" && dpkg-source -x --skip-debianization icu_*.dsc icu >/dev/null)
icu_source="$work/icu/source"
if [ ! -x "$icu_source/configure" ]; then
    icu_source="$work/icu/icu4c/source"
fi

common_options=(--disable-tests --disable-samples --disable-extras --disable-icuio
                --disable-layoutex)
jobs=${ICU_BUILD_JOBS:-2}

mkdir -p "$cache_root"
log="$cache_root/build-$version.log"
: >"$log"
run_logged() {
    if ! "$@" >>"$log" 2>&1; then
        echo "the ICU build failed; the end of $log:" >&2
        tail -n 40 "$log" >&2
        exit 1
    fi
}

echo "== native ICU build (tools for the cross build)" >&2
mkdir -p "$work/native"
cd "$work/native"
run_logged "$icu_source/configure" "${common_options[@]}"
run_logged make -j"$jobs"

echo "== ICU for x86_64-w64-mingw32" >&2
mkdir -p "$work/mingw"
cd "$work/mingw"
# --build too: with Wine registered for Windows programs, configure could run
# the test programs it compiles and take the build for a native one, which
# leaves the data out.
run_logged env CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
    CFLAGS="-O2" CXXFLAGS="-O2" \
    "$icu_source/configure" --build="$(gcc -dumpmachine)" --host=x86_64-w64-mingw32 \
    --with-cross-build="$work/native" --enable-static --disable-shared --disable-tools \
    --with-data-packaging=static --prefix="$prefix" "${common_options[@]}"
run_logged make -j"$jobs"
rm -rf "$prefix"
# For mingw-w64 the data library is installed as bin/sicudt.a, beside where
# the DLLs would go; it belongs with the others as lib/libsicudt.a.
mkdir -p "$prefix/bin"
run_logged make install
mv "$prefix/bin/sicudt.a" "$prefix/lib/libsicudt.a"
rmdir "$prefix/bin" 2>/dev/null || true
cd "$source_root"
# The data library must hold the data, not ICU's empty stand-in for it.
if [ "$(stat -c %s "$prefix/lib/libsicudt.a")" -lt 1000000 ]; then
    echo "$prefix/lib/libsicudt.a holds no ICU data" >&2
    exit 1
fi
touch "$prefix/.complete"
echo "ICU $version for mingw-w64 in $prefix" >&2
echo "$prefix"
