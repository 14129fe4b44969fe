#!/usr/bin/env bash
# Builds the libraries the Windows build needs and Debian has no MinGW build
# of (libpng, libjpeg-turbo, FLAC), from Debian's own source packages, with
# Debian's MinGW-w64; and googletest from Debian's /usr/src/googletest.
#
# And the mathematical functions the models' set-up and circuit call (exp,
# expf, log, pow, powf, sin, cos, tan, log10), from Debian's musl: its exp,
# expf, log, pow and powf are the same algorithms and tables as glibc's, so a
# Windows build computes what Linux computes, and with its own code rather
# than whatever the Windows runtime (or Wine) brings.
# Debian's zlib for MinGW (libz-mingw-w64-dev) is used as it is.
#
#   scripts/mingw-deps.sh [PREFIX]
#
# PREFIX defaults to $OSTRID_MINGW_PREFIX, else ~/.cache/ostrid/mingw-deps (the
# folder cmake/x86_64-w64-mingw32.cmake looks in). A second run with the same
# script and the same source versions does nothing.
set -euo pipefail

prefix="${1:-${OSTRID_MINGW_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrid/mingw-deps}}"
work="$prefix.work"
host=x86_64-w64-mingw32
jobs=$(nproc)

# Source package, and the native -dev package whose version we match where
# the archive still has its source.
sources=(libpng1.6:libpng-dev libjpeg-turbo:libjpeg62-turbo-dev flac:libflac-dev musl:musl-dev)

# A private apt with deb-src entries for the machine's own Debian release: the
# system's apt configuration stays as it is.
apt_dir="$work/apt"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/none"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1
          -o APT::Sandbox::User=root)
prepare_apt() {
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/none"
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    cat > "$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
EOF
    apt-get "${apt_opts[@]}" -q update > "$work/apt-update.log"
}

# The version of a source package to build: the native library's own if the
# archive has its source, else the newest it has.
source_versions() {
    apt-cache "${apt_opts[@]}" showsrc "$1" | sed -n 's/^Version: //p' | sort -r -V -u
}

# Downloads and unpacks one source package (Debian's patches applied) into
# $work/src/NAME; prints the version taken. A revision whose files the mirror
# no longer has gives way to the next older one.
fetch_source() {
    local pkg="$1" native="$2" want versions v
    want=$(dpkg-query -W -f='${Version}' "$native" 2>/dev/null || true)
    versions=$(source_versions "$pkg")
    if [ -n "$want" ] && grep -qx -- "$want" <<< "$versions"; then
        versions=$(printf '%s\n%s\n' "$want" "$(grep -vx -- "$want" <<< "$versions")")
    fi
    mkdir -p "$work/download/$pkg"
    for v in $versions; do
        if (cd "$work/download/$pkg" && apt-get "${apt_opts[@]}" -q source --download-only "$pkg=$v" > /dev/null 2>&1); then
            rm -rf "$work/src/$pkg"
            mkdir -p "$work/src"
            local dsc
            dsc=$(ls "$work/download/$pkg"/"${pkg}"_"${v#*:}".dsc)
            # apt checked every file against the archive's signed index; the
            # uploaders' keys (debian-keyring) are not needed for that.
            dpkg-source --no-check -x "$dsc" "$work/src/$pkg" > /dev/null
            echo "$v"
            return 0
        fi
    done
    echo "mingw-deps: no version of the source package $pkg downloads" >&2
    return 1
}

# A CMake project for MinGW, static, installed into the prefix.
cmake_build() {
    local name="$1" src="$2"
    shift 2
    cmake -S "$src" -B "$work/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64 -DCMAKE_C_COMPILER=$host-gcc-posix -DCMAKE_CXX_COMPILER=$host-g++-posix \
        -DCMAKE_RC_COMPILER=$host-windres -DCMAKE_FIND_ROOT_PATH="/usr/$host;$prefix" \
        -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
        -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_C_FLAGS="-ffp-contract=off" -DCMAKE_CXX_FLAGS="-ffp-contract=off" \
        -DBUILD_SHARED_LIBS=OFF "$@" > "$work/$name-configure.log"
    cmake --build "$work/build/$name" -j "$jobs" > "$work/$name-build.log"
    cmake --install "$work/build/$name" > /dev/null
}

# musl's maths for MinGW, as libmusl-maths.a: the functions under their
# standard names, linked ahead of MinGW's own. musl's internal headers want
# <endian.h> and its "hidden" attribute, which MinGW does not have.
musl_maths=(exp exp_data expf exp2f_data log log_data pow pow_data powf powf_data log10
            sin cos tan __sin __cos __tan __rem_pio2 __rem_pio2_large
            __math_oflow __math_uflow __math_xflow __math_invalid __math_divzero
            __math_oflowf __math_uflowf __math_xflowf __math_invalidf __math_divzerof)
build_musl_maths() {
    local src="$work/src/musl" out="$work/build/musl-maths" f
    mkdir -p "$out/compat"
    printf '#pragma once\n#define __LITTLE_ENDIAN 1234\n#define __BIG_ENDIAN 4321\n#define __BYTE_ORDER __LITTLE_ENDIAN\n' > "$out/compat/endian.h"
    printf '#pragma once\n#define hidden\n' > "$out/compat/features.h"
    for f in "${musl_maths[@]}"; do
        $host-gcc-posix -O2 -ffp-contract=off -fno-builtin -include "$out/compat/features.h" -I"$out/compat" \
            -I"$src/src/internal" -I"$src/arch/x86_64" -I"$src/arch/generic" -c "$src/src/math/$f.c" -o "$out/$f.o"
    done
    rm -f "$prefix/lib/libmusl-maths.a"
    $host-ar rcs "$prefix/lib/libmusl-maths.a" "$out"/*.o
}

# The stamp: this script and the versions it would build. Reading the
# versions needs the private apt lists, so a stamp is only trusted for a day.
mkdir -p "$work"
stamp="$prefix/.built"
script_hash=$(sha256sum "$0" | cut -c1-16)
if [ -f "$stamp" ] && grep -q "^script $script_hash$" "$stamp" && [ -n "$(find "$stamp" -mtime -1)" ]; then
    exit 0
fi
if [ -f "$stamp" ] && grep -q "^script $script_hash$" "$stamp"; then
    prepare_apt
    fresh=1
    for row in "${sources[@]}"; do
        if ! grep -qx "${row%%:*} $(source_versions "${row%%:*}" | head -1)" "$stamp"; then fresh=0; fi
    done
    if [ "$fresh" = 1 ]; then touch "$stamp"; exit 0; fi
fi

echo "Building the MinGW libraries into $prefix (from Debian's source packages)"
rm -rf "$prefix" "$work/build"
mkdir -p "$prefix"
prepare_apt
new_stamp=("script $script_hash")
for row in "${sources[@]}"; do
    pkg="${row%%:*}"
    v=$(fetch_source "$pkg" "${row#*:}")
    echo "  $pkg $v"
    new_stamp+=("$pkg $v")
done

cmake_build libpng "$work/src/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="/usr/$host/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$host/include"
cmake_build libjpeg-turbo "$work/src/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
# JUCE's JPEG reader wants the library's internal header too, which Debian's
# libjpeg62-turbo-dev also installs.
cp "$work/src/libjpeg-turbo/jpegint.h" "$prefix/include/"
# JUCE includes jpeglib.h inside a namespace of its own, after windows.h, and
# names that namespace's "boolean": the type is declared there too (the same
# unsigned char as Windows' own, so the two never disagree).
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* declared in every scope that includes this */|' "$prefix/include/jconfig.h"
cmake_build flac "$work/src/flac" -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DINSTALL_PKGCONFIG_MODULES=ON
cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
new_stamp+=("googletest $(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)")

build_musl_maths

printf '%s\n' "${new_stamp[@]}" > "$stamp"
echo "MinGW libraries ready in $prefix"
