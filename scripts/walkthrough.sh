#!/usr/bin/env bash
# Walks through attach, detach, re-attach and the failure answers against the
# world and node that ./scripts/run.sh serves, printing each call's answer.
set -euo pipefail
source "$(dirname "$0")/env.sh"
source_setup "${REPO_ROOT}/install/setup.sh"
# The world's partition (for world_standin_ctl) and the node's ROS 2 domain,
# as ./scripts/run.sh sets them.
export IGN_PARTITION="${IGN_PARTITION:-sim_scene_demo}"
export GZ_PARTITION="${GZ_PARTITION:-${IGN_PARTITION}}"
export ROS_DOMAIN_ID="${ROS_DOMAIN_ID:-0}"
NODE="${NODE:-/sim_scene}"
CLI="$(command -v ros2_standin || command -v ros2)"

step() {
  echo
  echo "== $1"
}
attach() {
  "${CLI}" service call "${NODE}/attach" velmor_helper_msgs/srv/AttachModel "$1"
}
detach() {
  "${CLI}" service call "${NODE}/detach" velmor_helper_msgs/srv/DetachModel "$1"
}
list_holds() {
  "${CLI}" service call "${NODE}/list_holds" velmor_helper_msgs/srv/ListHolds
}

world_welds() {
  echo "world: welded now: $(world_standin_ctl welded | tr '\n' ' ')"
}

step "weld crate_2 to the default holder's tool0 link"
attach "{child_model: crate_2, parent_link: tool0}"
world_welds
step "the node's holds"
list_holds
step "the same request again: already held, nothing sent to the world"
attach "{child_model: crate_2, parent_link: tool0}"
step "a second holder for crate_2 is refused"
attach "{child_model: crate_2, hold_name: left_gripper}"
step "release it"
detach "{child_model: crate_2}"
world_welds
step "release it again: it was not held"
detach "{child_model: crate_2}"
step "re-attach: the same weld, so the pair's joint welds again"
attach "{child_model: crate_2, parent_link: tool0}"
detach "{child_model: crate_2, hold_name: default}"
step "re-attach at another link: a new joint, generation 1 of the same pair"
attach "{child_model: crate_2, parent_link: shoulder}"
list_holds
detach "{child_model: crate_2}"
step "failure answers"
attach "{child_model: ''}"
attach "{child_model: vemo}"
attach "{child_model: crate_9}"
attach "{child_model: marker}"
attach "{child_model: crate_1, hold_name: left gripper}"
detach "{child_model: ''}"
