# Sourced by the scripts: installs the Debian packages a command needs, asking
# apt only when something is missing.

# What the native build and its tests need (file: cpack's Debian package
# reads its programs' dependencies with it; python3: the test-card generator;
# zlib: png_test compresses a text chunk; libpng: a benchmark floor), with the codec libraries and their
# own command-line encoders and decoders, which write the tests' and
# benchmarks' WebP, HEIF, AVIF and JPEG XL files and check the frames; and
# what scripts/decoders needs to fetch and build the decoders linked into the
# library from Debian's sources (dpkg-dev: dpkg-source; meson and nasm:
# dav1d; liblcms2-dev: found by libjxl's configuration, not linked).
NATIVE_PACKAGES="build-essential cmake ninja-build pkg-config file python3
  libspng-dev libpng-dev libturbojpeg0-dev libgif-dev libtiff-dev zlib1g-dev
  libwebp-dev libheif-dev libde265-dev libavif-dev libjxl-dev
  webp libheif-examples libavif-bin libjxl-tools
  libgtest-dev googletest libbenchmark-dev
  dpkg-dev meson nasm liblcms2-dev"
# The sanitizer and fuzzing builds (llvm: the symbolizer for their reports,
# llvm-dlltool for the import library MSVC links), the Windows cross-builds,
# Wine, and unzip and clang-cl (clang-tools) for the test of the Windows
# packages.
TEST_PACKAGES="clang lld llvm clang-tools-14 libclang-rt-14-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine32:i386 wine64 unzip"
# libyuv: the example that converts frames, built and tested where it is.
TEST_PACKAGES="$TEST_PACKAGES libyuv-dev"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "need root to run: $*" >&2
        return 1
    fi
}

installed() {
    dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qx installed
}

ensure_packages() {
    local missing=() package
    for package in "$@"; do
        installed "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    case " ${missing[*]} " in
        *:i386\ *)
            dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386 ;;
    esac
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

# scripts/decoders fetches Debian's source packages with apt, which needs a
# deb-src entry; a fresh Debian 12 machine has none. One is added beside the
# machine's own entries, for the same archives, and apt's lists are updated.
ensure_source_index() {
    if grep -Eqs '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources; then
        return 0
    fi
    echo "No deb-src entry in apt's sources: adding /etc/apt/sources.list.d/filecamera-deb-src.sources" \
        "(or .list) for the decoders' source packages"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: *deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            as_root tee /etc/apt/sources.list.d/filecamera-deb-src.sources >/dev/null
    else
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
            as_root tee /etc/apt/sources.list.d/filecamera-deb-src.list >/dev/null
    fi
    as_root apt-get update
}
