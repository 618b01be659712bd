#!/usr/bin/env bash
# The long soak: a random sequence of attach and detach requests against the
# node while the world refuses, delays, now and then stays silent, and holds
# on to its joints; every answer, and after every request what the world
# welds, is held to the reference model. Prints the seed first (replay with
# --seed) and the figures last; exits non-zero on any mismatch or crash.
#   scripts/soak.sh [--requests N] [--seed S]      (default 10000 requests)
set -euo pipefail
source "$(dirname "$0")/env.sh"
"${REPO_ROOT}/scripts/setup.sh"
"${REPO_ROOT}/scripts/build.sh"
source_setup "${REPO_ROOT}/install/setup.sh"
# Later flags win, so the caller's --requests replaces the default.
exec "${REPO_ROOT}/build/sim_scene_reliability/soak_test" --requests 10000 --silent-bursts "$@"
