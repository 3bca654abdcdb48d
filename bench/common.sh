# What the benchmark scripts share (sourced from the repository's root): the Debian packages each
# needs, and the Release build they all measure, in build-bench/.

source scripts/common.sh

# needPackages SCRIPT PACKAGE...: installs what is missing when run as root, else names it and stops.
needPackages() {
    local script=$1; shift
    local missing=() p
    for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
    ((${#missing[@]})) || return 0
    if [[ $(id -u) -eq 0 ]]; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "$script: please install ${missing[*]} (apt-get install ...)" >&2
        exit 1
    fi
}

# buildBench TARGET...: configures build-bench/ (plugins, tools and benchmarks; no tests, no
# manual) and builds the targets. Sets $build.
buildBench() {
    build=build-bench
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMOR_BUILD_PLUGIN=ON -DZELMOR_BUILD_TOOLS=ON \
          -DZELMOR_BUILD_MANUAL=OFF -DZELMOR_BUILD_TESTS=OFF -DZELMOR_BUILD_BENCH=ON >/dev/null
    cmake --build "$build" --target "$@" >/dev/null
}
