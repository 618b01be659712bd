#!/usr/bin/env bash
# Builds the node's libFuzzer targets with clang into build_fuzz/ and runs
# each for a bounded time; exits non-zero when one of them finds a fault.
# The input that shows it is left in build_fuzz/artifacts/.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]     (default 60)
set -euo pipefail
source "$(dirname "$0")/env.sh"
SECONDS_PER_TARGET="${1:-60}"
FUZZ_DIR="${REPO_ROOT}/build_fuzz"
TARGETS=(joint_snippet_fuzz topic_check_fuzz xml_text_fuzz)

# The underlay and the service types that the node builds on.
"${REPO_ROOT}/scripts/setup.sh"
"${REPO_ROOT}/scripts/build.sh"
source_setup "${REPO_ROOT}/install/setup.sh"

# All of the node's code carries the coverage the fuzzer steers by.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
flags+=" -fno-omit-frame-pointer -g"
cd "${REPO_ROOT}"
colcon --log-base "${FUZZ_DIR}/log" build --base-paths sim_scene --packages-select sim_scene \
  --build-base "${FUZZ_DIR}/build" --install-base "${FUZZ_DIR}/install" \
  --cmake-args "${CMAKE_ARGS[@]}" -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS=${flags}" -DBUILD_TESTING=OFF -DSIM_SCENE_BUILD_FUZZERS=ON

mkdir -p "${FUZZ_DIR}/artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in "${TARGETS[@]}"; do
  corpus="${FUZZ_DIR}/corpus/${target}"
  mkdir -p "${corpus}"
  # The fuzzer's progress lines go to a log; its final lines, or the whole
  # report of a fault, are printed.
  log="${FUZZ_DIR}/${target}.log"
  echo "fuzz.sh: ${target} for ${SECONDS_PER_TARGET} s (log: ${log})"
  if "${FUZZ_DIR}/build/sim_scene/fuzz/${target}" -max_total_time="${SECONDS_PER_TARGET}" \
    -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="${FUZZ_DIR}/artifacts/${target}-" "${corpus}" >"${log}" 2>&1; then
    grep -E '^(Done|stat::peak_rss_mb)' "${log}" || true
  else
    grep -v -E '^#[0-9]+' "${log}" | tail -n 60
    echo "fuzz.sh: ${target} FAILED; inputs in ${FUZZ_DIR}/artifacts/"
    status=1
  fi
done
if [ "${status}" -eq 0 ]; then echo "fuzz.sh: no fault found"; fi
exit "${status}"
