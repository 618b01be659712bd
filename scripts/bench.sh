#!/usr/bin/env bash
# Installs what is missing, builds, runs the benchmarks of the sim_scene node
# (a few minutes; each scenario prints its progress) and writes
# sim_scene_benchmarks/results/results.md and results.png.
# Extra arguments go to the benchmark program, e.g. --scale 0.2 for a quick
# look or --only cycles,startup; see sim_scene_benchmarks/README.md.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"${REPO_ROOT}/scripts/setup.sh"
"${REPO_ROOT}/scripts/build.sh"
source_setup "${REPO_ROOT}/install/setup.sh"

results="${REPO_ROOT}/sim_scene_benchmarks/results"
share="${REPO_ROOT}/install/sim_scene_benchmarks/share/sim_scene_benchmarks"
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
mkdir -p "${results}"

status=0
"${REPO_ROOT}/install/sim_scene_benchmarks/lib/sim_scene_benchmarks/sim_scene_bench" \
  --results "${results}/results.md" --work "${work}" "$@" || status=$?
if ! gnuplot -e "data='${work}'" -e "out='${results}/results.png'" "${share}/plot.gp"; then
  echo "bench.sh: the plot is incomplete"
  status=1
fi

echo "bench.sh: wrote ${results}/results.md and ${results}/results.png after ${SECONDS} s"
exit "${status}"
