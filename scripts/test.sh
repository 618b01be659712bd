#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite;
# exits non-zero when any test fails.
#   --busy N   N processes spin beside the suite while it runs, so that it
#              runs with every core taken, as on a machine that also runs a
#              simulator or other builds (N = nproc takes them all)
set -euo pipefail
source "$(dirname "$0")/env.sh"

usage() { echo "usage: $0 [--busy N]"; }
busy=0
while [ $# -gt 0 ]; do
  case "$1" in
    --busy)
      if [ $# -lt 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
        usage >&2
        exit 2
      fi
      busy=$2
      shift 2
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      echo "test.sh: unknown argument '$1'" >&2
      usage >&2
      exit 2
      ;;
  esac
done

"${REPO_ROOT}/scripts/setup.sh"
"${REPO_ROOT}/scripts/build.sh"
cd "${REPO_ROOT}"

# The spinners end with this script: stopped at its end, and each also
# stops by itself within a moment of the script's going, even when it was
# killed outright.
spinners=()
stop_spinners() {
  if [ ${#spinners[@]} -gt 0 ]; then
    kill "${spinners[@]}" 2>/dev/null || true
    wait "${spinners[@]}" 2>/dev/null || true
    spinners=()
  fi
}
trap stop_spinners EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# A spinner checks now and then that this script is still its parent.
spin() {
  local stat
  while read -r -a stat </proc/"${BASHPID}"/stat && [ "${stat[3]}" = "$$" ]; do
    for ((j = 0; j < 20000; j++)); do :; done
  done
}
for ((i = 0; i < busy; i++)); do
  spin &
  spinners+=($!)
done
if [ "${busy}" -gt 0 ]; then
  echo "test.sh: ${busy} busy processes spin beside the suite ($(nproc) cores)"
fi

# Each test runs in a process and transport partition of its own. The tests
# mostly wait on the transport, so two run per core: on 2 cores the tests of
# the node and the stand-in world took 111 s instead of 146 s, and those of
# the node 180 s instead of 325 s under TSan.
jobs=$(($(nproc) * 2))
if [ "${jobs}" -gt 8 ]; then jobs=8; fi

status=0
source_setup "${UNDERLAY}/install/setup.sh"
colcon test --base-paths platform/rclcpp \
  --build-base "${UNDERLAY}/build" --install-base "${UNDERLAY}/install" \
  --event-handlers console_direct+ --return-code-on-test-failure \
  --ctest-args -j"${jobs}" || status=1
colcon test-result --test-result-base "${UNDERLAY}/build" --verbose || status=1

source_setup install/setup.sh
colcon test --base-paths . --executor sequential --event-handlers console_direct+ \
  --return-code-on-test-failure \
  --ctest-args -j"${jobs}" || status=1
colcon test-result --test-result-base build --verbose || status=1

stop_spinners
if [ "${status}" -eq 0 ]; then echo "test.sh: all tests passed"; else echo "test.sh: FAILED"; fi
exit "${status}"
