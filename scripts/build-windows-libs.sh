#!/usr/bin/env bash
# Builds the static Windows libraries the Windows build links (the framework's codecs and image
# loaders, googletest) from Debian's own source packages, once, into PREFIX.
# Each library leaves a stamp file; a later run skips what is already there.
# Usage: build-windows-libs.sh PREFIX WORK_FOLDER
set -euo pipefail
PREFIX=$1
WORK=$2
JOBS=${LUMVO_JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib
mkdir -p "$PREFIX" "$WORK"
TOOLCHAIN=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake

done_already() { [ -f "$PREFIX/.built-$1" ]; }
mark_done() { touch "$PREFIX/.built-$1"; }

# apt gets its own source list and state folder here: the machine's apt set-up stays as it is.
fetch_source() {
    local package=$1
    local apt=$WORK/apt
    if [ ! -f "$apt/updated" ]; then
        mkdir -p "$apt/lists/partial" "$apt/parts" "$apt/cache/archives/partial"
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
            > "$apt/sources.list"
        apt-get -qq "${APT_OPTIONS[@]}" update
        touch "$apt/updated"
    fi
    rm -rf "$WORK/src-$package"
    mkdir -p "$WORK/src-$package"
    (cd "$WORK/src-$package" && apt-get -qq "${APT_OPTIONS[@]}" source "$package" >/dev/null)
    find "$WORK/src-$package" -mindepth 1 -maxdepth 1 -type d | head -1
}
APT_OPTIONS=(-o "Dir::Etc::SourceList=$WORK/apt/sources.list" -o "Dir::Etc::SourceParts=$WORK/apt/parts"
             -o "Dir::State::Lists=$WORK/apt/lists" -o "Dir::Cache=$WORK/apt/cache" -o "Dir::State::status=/var/lib/dpkg/status")

cmake_library() {
    local source=$1 build=$2; shift 2
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DLUMVO_WINDOWS_PREFIX="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" >/dev/null
    cmake --build "$build" --parallel "$JOBS" >/dev/null
    cmake --install "$build" >/dev/null
}

configure_library() {
    local source=$1; shift
    (cd "$source" && ./configure -q --host=$HOST --prefix="$PREFIX" --enable-static --disable-shared "$@" >/dev/null)
}

autotools_library() {
    configure_library "$@"
    (cd "$1" && make -s -j"$JOBS" >/dev/null)
}

export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig"

if ! done_already fst; then
    # The VST 2.4 header of Debian's fst package, in a folder of its own: /usr/include is not
    # for the cross compiler.
    mkdir -p "$PREFIX/fst-include/pluginterfaces"
    cp -r /usr/include/pluginterfaces/fst "$PREFIX/fst-include/pluginterfaces/"
    mark_done fst
fi

if ! done_already zlib; then
    # Debian's MinGW zlib, copied so that the prefix holds every codec the build links.
    mkdir -p "$PREFIX/lib" "$PREFIX/include"
    cp /usr/$HOST/lib/libz.a "$PREFIX/lib/"
    cp /usr/$HOST/include/zlib.h /usr/$HOST/include/zconf.h "$PREFIX/include/"
    mark_done zlib
fi

if ! done_already ogg; then
    src=$(fetch_source libogg)
    autotools_library "$src"
    (cd "$src" && make -s install >/dev/null)
    mark_done ogg
fi

if ! done_already vorbis; then
    src=$(fetch_source libvorbis)
    autotools_library "$src" --with-ogg="$PREFIX" --disable-docs --disable-examples --disable-oggtest
    (cd "$src" && make -s install >/dev/null)
    mark_done vorbis
fi

if ! done_already flac; then
    src=$(fetch_source flac)
    configure_library "$src" --disable-programs --disable-examples --disable-cpplibs --disable-doxygen-docs \
        --disable-ogg
    # The whole tree also builds the manual pages, which want another automake: the library and its headers do.
    (cd "$src/src/libFLAC" && make -s -j"$JOBS" >/dev/null && make -s install >/dev/null)
    (cd "$src/include" && make -s install >/dev/null)
    mark_done flac
fi

if ! done_already png; then
    src=$(fetch_source libpng1.6)
    cmake_library "$src" "$WORK/build-png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_ROOT="$PREFIX"
    mark_done png
fi

if ! done_already jpeg; then
    src=$(fetch_source libjpeg-turbo)
    cmake_library "$src" "$WORK/build-jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    # The framework's JPEG loader includes the library's internal header and expects `boolean` declared.
    cp "$src/jpegint.h" "$PREFIX/include/"
    sed -i 's/^#ifndef __RPCNDR_H__/#if 1/' "$PREFIX/include/jconfig.h" 2>/dev/null || true
    mark_done jpeg
fi

if ! done_already gtest; then
    cmake_library /usr/src/googletest "$WORK/build-gtest" -Dgtest_disable_pthreads=OFF
    mark_done gtest
fi
