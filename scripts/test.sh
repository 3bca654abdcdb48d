#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, stage by stage as CMakePresets.json names
# them (each stage alone: `cmake --workflow --preset <stage>`):
#   release  the product, tools, manual and benchmarks (compiled, not run); every test, under a
#            virtual X display; pluginval and lv2lint when ZELMOR_PLUGINVAL and ZELMOR_LV2LINT name
#            them (.ci/run points them at ../shared/tools), else those tests say they are skipped
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer (clang): the unit, real-time and stress
#            tests, the plugins deleted with work due in JUCE's hosting, then the fuzz targets from
#            a fixed random start (the same build)
#   tsan     ThreadSanitizer: the real-time and stress tests, and zelmor-render rendering a batch on threads
# Build folders: build/, build-asan/, build-tsan/ (ccache makes reruns fast).
#
# The tests leave a core idle much of the time (they wait for hosts, servers and windows), so the
# next stage builds meanwhile, at the lowest priority: the tests keep the processors they ask for,
# and the build takes what they leave. So do the packages the tests alone need, while the release
# build runs. A step in the background logs to build-logs/; its log is shown when it is waited for.
set -euo pipefail
source "$(dirname "$0")/common.sh"

stage() { echo; echo "== $1 ($(date +%T))"; }

# Each background step runs in a session of its own, so that it can be stopped whole, compilers
# and all, when the run stops early; the foreground steps stay in the run's own process group, so
# a signal to it reaches them. A package installation is left to finish: stopped halfway, it would
# leave the package database for the next run to repair.
logs=build-logs
mkdir -p "$logs"
declare -A background=() lettingFinish=()
stopBackground() {
    local name
    for name in "${!background[@]}"; do
        if [ -n "${lettingFinish[$name]:-}" ]; then
            wait "${background[$name]}" 2> /dev/null || true
        else
            kill -- "-${background[$name]}" 2> /dev/null || true
        fi
    done
}
trap stopBackground EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

inBackground() { # NAME COMMAND...: runs at the lowest priority, never reading the terminal
    local name=$1
    shift
    # A session of its own is also a scheduling group of its own where the kernel groups them by
    # session (autogroup, on in Debian's kernel): the groups share the processors evenly whatever
    # their processes' nice values, so the group itself is given the lowest priority too.
    setsid bash -c '{ echo 19 > /proc/self/autogroup; } 2> /dev/null || true; exec nice -n 19 "$@"' inBackground "$@" \
        < /dev/null > "$logs/$name.log" 2>&1 &
    background[$name]=$!
}

finish() { # NAME: waits for it, shows its log, and stops the run if it failed
    local name=$1 status=0
    wait "${background[$name]}" || status=$?
    unset "background[$name]"
    stage "$name (ran in the background; its log:)"
    cat "$logs/$name.log"
    if [ "$status" -ne 0 ]; then
        echo "$name failed (exit status $status)" >&2
        exit "$status"
    fi
}

# The builds run in a new shell, which sees them through the environment.
build() { cmake --preset "$1" && cmake --build --preset "$1"; }
export -f build

stage "packages for the build"
if [ "$(id -u)" -eq 0 ]; then
    bash scripts/install-deps.sh build
    inBackground "packages for the tests" bash scripts/install-deps.sh
    lettingFinish["packages for the tests"]=1
else
    # sudo asks for a password, which only the foreground can answer.
    bash scripts/install-deps.sh
fi

stage "release build"
build release
if [ -n "${background["packages for the tests"]:-}" ]; then
    finish "packages for the tests"
fi

inBackground "asan build" bash -c 'build asan'
stage "release tests"
# A virtual display for the tests that put windows on screen (the drawing tests need none).
xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset release
finish "asan build"

inBackground "tsan build" bash -c 'build tsan'
stage "asan tests"
ctest --preset asan
stage "fuzz"
ctest --preset fuzz
finish "tsan build"

stage "tsan tests"
ctest --preset tsan

stage "done"
