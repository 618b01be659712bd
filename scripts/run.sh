#!/usr/bin/env bash
# The main job: installs what is missing, builds, then starts the stand-in
# world with the default world and the sim_scene node against it, and leaves
# both serving until Ctrl-C (or SIGTERM), which stops both cleanly.
# Extra arguments go to the node (after --ros-args), e.g. -p robot_model:=vemo.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"${REPO_ROOT}/scripts/setup.sh"
"${REPO_ROOT}/scripts/build.sh"
source_setup "${REPO_ROOT}/install/setup.sh"

# One partition for the world and the node (the simulator's traffic), and one
# ROS 2 domain for the node and the walkthrough of another shell: the shell's
# ROS_DOMAIN_ID, 0 when unset, as in ROS 2.
export IGN_PARTITION="${IGN_PARTITION:-sim_scene_demo}"
export GZ_PARTITION="${GZ_PARTITION:-${IGN_PARTITION}}"
export ROS_DOMAIN_ID="${ROS_DOMAIN_ID:-0}"

pids=()
stop() {
  trap - INT TERM
  for pid in "${pids[@]}"; do kill -TERM "${pid}" 2>/dev/null || true; done
  wait || true
  echo "run.sh: stopped"
  exit 0
}
trap stop INT TERM

# The node's requests wait for the world, and its subscriptions to the
# world's topics connect once it serves, so both may start at once.
"${REPO_ROOT}/install/world_standin/lib/world_standin/world_standin" &
pids+=($!)
"${REPO_ROOT}/install/sim_scene/lib/sim_scene/sim_scene" --ros-args "$@" &
pids+=($!)

echo "run.sh: world 'bag_sorting' and sim_scene are serving in partition '${IGN_PARTITION}'," \
  "sim_scene in ROS 2 domain ${ROS_DOMAIN_ID}; try ./scripts/walkthrough.sh in another shell" \
  "(same ROS_DOMAIN_ID); Ctrl-C stops both"
wait
