#!/bin/sh
# Configures and builds with CMake, quietly: the whole build log goes to
# BUILD_DIR/build.log and the terminal gets one line (and one for each part
# CMake left out, with the reason); when the build fails,
# the log is printed.
#   build.sh BUILD_DIR JOBS
set -u
build=${1:?usage: build.sh BUILD_DIR JOBS}
jobs=${2:-2}
mkdir -p "$build"
log=$build/build.log
start=$(date +%s)
stamp=$build/.build-start
: > "$stamp"
if cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 &&
    cmake --build "$build" -j "$jobs" -- --no-print-directory >>"$log" 2>&1; then
    # What was built: the products (objects, libraries, programs, DOS
    # programs, disk images) written since the build began.
    built=$(find "$build" -type f -newer "$stamp" \( -name '*.o' -o -name '*.a' -o \
        -name '*.COM' -o -name '*.EXE' -o -name '*.IMG' -o -name '*.ZIP' -o \
        \( -perm -u+x ! -path '*/CMakeFiles/*' \) \) | wc -l)
    if [ "$built" -eq 0 ]; then
        echo "build: up to date (log: $log)"
    else
        echo "build: $built files built in $(($(date +%s) - start)) s (log: $log)"
    fi
    # What CMake left out and why (a tier whose test data or tool is
    # missing), one line each.
    grep -h -E '^[A-Za-z].* skipped: ' "$log" | sort -u || :
else
    cat "$log"
    echo "build: FAILED; the log above is also in $log" >&2
    exit 1
fi
