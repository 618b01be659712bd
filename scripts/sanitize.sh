#!/usr/bin/env bash
# Builds the platform stand-ins, the node and every test with AddressSanitizer
# and UndefinedBehaviorSanitizer (asan), or with ThreadSanitizer (tsan), each
# in a tree of its own (build_asan/, build_tsan/), and runs the whole test
# suite there. Any sanitizer report, from a test or from a world, node or
# client process a test started, fails the run.
#   scripts/sanitize.sh [asan|tsan|all]      (default all)
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "${REPO_ROOT}"

PASSES=("${1:-all}")
if [ "${PASSES[0]}" = all ]; then PASSES=(asan tsan); fi
for pass in "${PASSES[@]}"; do
  case "${pass}" in
    asan | tsan) ;;
    *)
      echo "usage: scripts/sanitize.sh [asan|tsan|all]" >&2
      exit 2
      ;;
  esac
done

"${REPO_ROOT}/scripts/setup.sh"
SUPPRESSIONS="${REPO_ROOT}/sim_scene_reliability/sanitizers"

# As in test.sh: packages one after another, the tests of each in parallel,
# two per core.
# A test that fails is run once more: instrumented processes under a full
# parallel load can miss a test's time budget (one node took more than 20 s
# to end after SIGTERM, once in five TSan passes). A sanitizer report fails
# the pass whatever the tests say.
jobs=$(($(nproc) * 2))
if [ "${jobs}" -gt 8 ]; then jobs=8; fi

# Runs colcon test in the tree `root` (further arguments select packages);
# false on a failure.
run_tests() {
  local root="$1" build_base="$2" install_base="$3" status=0
  shift 3
  # Only this run's results count.
  colcon test-result --test-result-base "${build_base}" --delete-yes >/dev/null
  colcon --log-base "${root}/log" test "$@" \
    --build-base "${build_base}" --install-base "${install_base}" \
    --executor sequential \
    --event-handlers console_direct- --return-code-on-test-failure \
    --ctest-args -j"${jobs}" --repeat until-pass:2 || status=1
  colcon test-result --test-result-base "${build_base}" --verbose || status=1
  return "${status}"
}

# One pass: build everything instrumented, run every test, look for reports.
sanitize() {
  local pass="$1"
  local root="${REPO_ROOT}/build_${pass}"
  # -g1 keeps file:line in every report. The tests mostly wait on timeouts,
  # so asan builds unoptimised, which builds fastest; tsan slows the code far
  # more and keeps -O1. GCC's maybe-uninitialized analysis misfires on
  # instrumented library headers.
  local flags="-g1 -fno-omit-frame-pointer -Wno-maybe-uninitialized"
  if [ "${pass}" = asan ]; then
    flags+=" -O0 -fsanitize=address,undefined -fno-sanitize-recover=undefined"
  else
    flags+=" -O1 -fsanitize=thread"
  fi
  # Later definitions win over those of CMAKE_ARGS; C flags reach the
  # generated C code of the service types, and C++-only packages ignore them.
  local args=("${CMAKE_ARGS[@]}" -DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=${flags}"
    "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${flags}" --no-warn-unused-cli)
  local started=${SECONDS}

  echo "sanitize.sh: ${pass}: building in ${root}"
  colcon --log-base "${root}/log" build \
    --base-paths platform/rclcpp platform/rclcpp_test_msgs \
    --build-base "${root}/underlay/build" --install-base "${root}/underlay/install" \
    --cmake-args "${args[@]}"
  source_setup "${root}/underlay/install/setup.sh"
  # The benchmarks measure the uninstrumented node; they have no tests.
  colcon --log-base "${root}/log" build --base-paths . --packages-skip sim_scene_benchmarks \
    --build-base "${root}/build" --install-base "${root}/install" --cmake-args "${args[@]}"
  source_setup "${root}/install/setup.sh"

  # Every instrumented process writes its reports to a file of its own here.
  local reports="${root}/reports"
  rm -rf "${reports}"
  mkdir -p "${reports}"
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=${reports}/asan"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=${reports}/ubsan"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=${reports}/tsan"
  TSAN_OPTIONS+=":suppressions=${SUPPRESSIONS}/tsan.supp"

  local status=0
  echo "sanitize.sh: ${pass}: built in $((SECONDS - started)) s; testing"
  run_tests "${root}" "${root}/underlay/build" "${root}/underlay/install" \
    --base-paths platform/rclcpp || status=1
  run_tests "${root}" "${root}/build" "${root}/install" \
    --base-paths . --packages-skip sim_scene_benchmarks || status=1
  unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS

  if compgen -G "${reports}/*" >/dev/null; then
    echo "sanitize.sh: ${pass}: sanitizer reports:"
    for report in "${reports}"/*; do
      echo "---- ${report}"
      cat "${report}"
    done
    status=1
  fi
  echo "sanitize.sh: ${pass}: $((SECONDS - started)) s, $([ "${status}" -eq 0 ] && echo clean ||
    echo FAILED)"
  return "${status}"
}

status=0
for pass in "${PASSES[@]}"; do
  sanitize "${pass}" || status=1
done
exit "${status}"
