#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite;
# exits non-zero when any test fails.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"${REPO_ROOT}/scripts/setup.sh"
"${REPO_ROOT}/scripts/build.sh"
cd "${REPO_ROOT}"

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

if [ "${status}" -eq 0 ]; then echo "test.sh: all tests passed"; else echo "test.sh: FAILED"; fi
exit "${status}"
