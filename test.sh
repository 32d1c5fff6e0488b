#!/usr/bin/env bash
# Installs what is missing (as root), builds, and runs every test under CTest.
#   ./test.sh [ctest arguments...]             the plain build, in build/
#   ./test.sh --sanitize [ctest arguments...]  the same suite built with AddressSanitizer and
#                                              UndefinedBehaviorSanitizer, in build-sanitize/
#   ./test.sh --fuzz [seconds]                 the libFuzzer targets, built with clang in build-fuzz/,
#                                              each run for the given time (60 s by default); a crash
#                                              input lands in tests/fuzz/regressions/<target>/, which
#                                              the plain suite replays
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=plain
case "${1:-}" in
--sanitize | --fuzz)
    mode=${1#--}
    shift
    ;;
esac
export QT_QPA_PLATFORM=offscreen

run_suite() {
    cd "$1"
    shift
    ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@"
}

# Builds into $1 (with setup.sh's further arguments), runs the suite there with the ctest arguments
# after "--", and ends with one line giving the build's and the tests' wall time and the compiler
# cache's hit rate for this build.
build_and_run() {
    local build_dir=$1 kind=$2 started built status=0 cache_dir rate=""
    shift 2
    local setup_args=()
    while (($#)) && [ "$1" != -- ]; do
        setup_args+=("$1")
        shift
    done
    shift || true
    cache_dir=${QP_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quillpost-ccache}/$(basename "$build_dir")
    if command -v ccache >/dev/null 2>&1 && [ -d "$cache_dir" ]; then
        CCACHE_DIR=$cache_dir ccache --zero-stats >/dev/null
    fi
    started=$(date +%s)
    "$here/scripts/setup.sh" "$build_dir" ${setup_args[@]+"${setup_args[@]}"}
    built=$(date +%s)
    run_suite "$build_dir" "$@" || status=$?
    if command -v ccache >/dev/null 2>&1 && [ -d "$cache_dir" ]; then
        rate=$(CCACHE_DIR=$cache_dir ccache --print-stats 2>/dev/null | awk -F'\t' '
            $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
            $1 == "cache_miss" { misses += $2 }
            END { if (hits + misses > 0) printf "%.1f %% of %d compilations", 100 * hits / (hits + misses), hits + misses }')
    fi
    echo "== $kind build: $((built - started)) s${rate:+ (compiler cache hits: $rate)}; $kind tests: $(($(date +%s) - built)) s"
    return "$status"
}

run_fuzzers() {
    local build_dir="$here/build-fuzz" seconds=${1:-60} failed=()
    QP_EXTRA_PACKAGES="clang libclang-rt-14-dev" CXX=clang++ \
        QP_BUILD_TARGETS="fuzz_reply_reader fuzz_message_encoder fuzz_capabilities fuzz_server_address fuzz_address_request fuzz_tls_filter" \
        "$here/scripts/setup.sh" "$build_dir" -DQP_FUZZ=ON
    for target in reply_reader message_encoder capabilities server_address address_request tls_filter; do
        local corpus="$build_dir/corpus/$target"
        # Git keeps no empty folder: a target that never found a fault has none yet.
        mkdir -p "$corpus" "$here/tests/fuzz/regressions/$target"
        echo "== fuzz_$target for ${seconds} s"
        # The first folder gathers what the run learns; the committed seeds are read only.
        if ! "$build_dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 \
            -artifact_prefix="$here/tests/fuzz/regressions/$target/" -print_final_stats=1 \
            "$corpus" "$here/tests/fuzz/corpus/$target"; then
            failed+=("$target")
        fi
    done
    if ((${#failed[@]})); then
        echo "Fuzzing found faults in: ${failed[*]}; the inputs are in tests/fuzz/regressions/." >&2
        return 1
    fi
}

case "$mode" in
plain)
    build_and_run "$here/build" plain -- "$@"
    ;;
sanitize)
    export ASAN_OPTIONS="halt_on_error=1:print_stacktrace=1:detect_leaks=1"
    export LSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$here/tests/lsan.supp"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    build_and_run "$here/build-sanitize" sanitized -DQP_SANITIZE=ON -- "$@"
    ;;
fuzz)
    run_fuzzers "$@"
    ;;
esac
