#!/usr/bin/env bash
# A pick and place to watch in Gazebo: starts Gazebo on the default world and
# the node, swings vemo's tool0 over crate_2, welds the crate to it, lifts it,
# carries it over the marker and lets it go, and the crate falls to the floor.
# The node welds only within 0.25 m of tool0: an attach of crate_4, 0.69 m
# away, is refused on the way.
# For a machine with ROS 2 and Gazebo, with this workspace built and sourced
# (`. install/setup.bash`).
#   ./scripts/gazebo_demo.sh [--headless] [WORLD_FILE]
# WORLD_FILE: another copy of the default world. --headless, or no display
# (neither DISPLAY nor WAYLAND_DISPLAY), runs Gazebo's server alone: its GUI
# aborts without a display. Gazebo stays open afterwards; Ctrl-C stops it and
# the node.
set -euo pipefail

usage() { echo "usage: $0 [--headless] [WORLD_FILE]" >&2; exit 2; }
headless=false
world_file=""
for arg in "$@"; do
  case "${arg}" in
    --headless) headless=true ;;
    -h | --help) usage ;;
    -*) echo "gazebo_demo: unknown option ${arg}" >&2; usage ;;
    *) [[ -z "${world_file}" ]] || usage; world_file="${arg}" ;;
  esac
done
world_file="${world_file:-$(ros2 pkg prefix world_standin)/share/world_standin/worlds/bag_sorting.sdf}"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  headless=true
fi

# Fortress has the older command names and message package.
if gz sim --help >/dev/null 2>&1; then
  sim=(gz sim) gz=gz msgs=gz.msgs
else
  sim=(ign gazebo) gz=ign msgs=ignition.msgs
fi

pids=()
stop() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill -TERM "${pid}" 2>/dev/null || true; done
  wait || true
}
trap stop INT TERM EXIT

# -s: the server alone.
if [[ "${headless}" == true ]]; then
  echo "gazebo_demo: Gazebo's server alone (no GUI)"
  sim+=(-s)
fi
"${sim[@]}" -r "${world_file}" &
pids+=($!)
# tool0 comes within 0.11 m of crate_2's frame.
ros2 run sim_scene sim_scene --ros-args -p attach_distance:=0.25 &
pids+=($!)

echo "gazebo_demo: waiting for the world 'bag_sorting'"
world_ready() { "${gz}" service -l 2>/dev/null | grep -qx /world/bag_sorting/scene/info; }
for _ in $(seq 120); do
  world_ready && break
  sleep 0.5
done
world_ready || { echo "gazebo_demo: the world did not start within a minute" >&2; exit 1; }

step() {
  echo
  echo "== $1"
}
# Sets a joint's target: swing in radians, lift in metres (0: tool0 at 1.25 m).
# The controllers move at most 0.5 rad/s and 0.2 m/s; the pause covers that.
move() {
  "${gz}" topic -t "/vemo/$1/cmd_pos" -m "${msgs}.Double" -p "data: $2"
  sleep "$3"
}

step "swing tool0 over crate_2 (-20 degrees)"
move swing -0.349066 3
step "lower tool0 to 1 cm above crate_2's top"
move lift -0.29 3
step "crate_4, 0.69 m away, is out of reach: refused, nothing welded"
ros2 service call /sim_scene/attach velmor_helper_msgs/srv/AttachModel \
  "{child_model: crate_4, parent_link: tool0}"
step "weld crate_2 to tool0"
ros2 service call /sim_scene/attach velmor_helper_msgs/srv/AttachModel \
  "{child_model: crate_2, parent_link: tool0}"
step "lift crate_2 by 0.39 m"
move lift 0.1 4
step "carry it over the marker (-90 degrees)"
move swing -1.570796 5
step "let it go: it falls beside the table"
ros2 service call /sim_scene/detach velmor_helper_msgs/srv/DetachModel "{child_model: crate_2}"
sleep 3
step "back to the start"
move lift 0 3
move swing 0 5

echo
echo "gazebo_demo: done; Ctrl-C stops Gazebo and the node"
wait
