#!/usr/bin/env bash
# Builds the workspace: first the stand-ins for the platform libraries this
# machine lacks (platform/, as an underlay), then the packages of the node.
# Extra arguments go to both colcon builds (e.g. --cmake-args ...).
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "${REPO_ROOT}"

colcon build --base-paths platform/rclcpp platform/rclcpp_test_msgs \
  --build-base "${UNDERLAY}/build" --install-base "${UNDERLAY}/install" \
  --cmake-args "${CMAKE_ARGS[@]}" "$@"
source_setup "${UNDERLAY}/install/setup.sh"

# platform/ carries a COLCON_IGNORE marker, so this finds only the packages a
# ROS 2 workspace would build.
colcon build --base-paths . --cmake-args "${CMAKE_ARGS[@]}" "$@"
