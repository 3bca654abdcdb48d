#!/usr/bin/env bash
# Installs everything Zelmor needs to build, test and run on Debian 12.
# Safe to run again: apt skips what is already there.
#   install-deps.sh          everything
#   install-deps.sh build    what the release build needs, no more (scripts/test.sh installs the
#                            rest while that builds)
set -euo pipefail

build_packages=(
    build-essential cmake ninja-build ccache pkg-config python3
    juce-modules-source            # JUCE 7 modules and its CMake package (pulls ALSA, X11, FreeType, FLAC, Vorbis -dev)
    libflac-dev libvorbis-dev libogg-dev
    libjack-jackd2-dev             # the standalone speaks JACK as well as ALSA
    libgtest-dev libbenchmark-dev
    lv2-dev                        # the LV2 wrapper's headers
    liblilv-dev libsndfile1-dev    # the tests' own LV2 host (zelmor-lv2host)
    gnuplot-nox groff ghostscript poppler-utils perl fonts-dejavu-core   # the user manual and its plots
    libebur128-dev                 # loudness measurement in zelmor-render
    pybind11-dev python3-dev python3-numpy   # the zelmor Python module
)
test_packages=(
    xvfb xauth python3-xlib x11-utils   # an X display for the tests that need one, a way to close a window, xwininfo
    lilv-utils sordi jalv jackd2   # independent LV2 hosts and validators for the plugin tests
    lv2file ecasound gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad audacity ardour   # more LV2 hosts
    clang libclang-rt-14-dev       # libFuzzer and the sanitizers' runtime for the fuzz targets
    lintian fakeroot               # checking the Debian package
    locales                        # a locale with a decimal comma for the tests (made below)
    libelf1                        # lv2lint's checks of the plugin binary
    python3-distributed python3-pytest openssl   # the module's Dask batches, its tests, and their TLS certificates
)

case "${1:-all}" in
    build) packages=("${build_packages[@]}") ;;
    all) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
    *) echo "usage: install-deps.sh [build]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "${1:-all}" = build ] && exit 0

# Hosts run in the user's locale; the tests set one with a decimal comma inside their process.
test_locale=de_DE.UTF-8
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd localedef -i de_DE -f UTF-8 "$test_locale"
fi
