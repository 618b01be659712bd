// Makes the node loadable into a component container (`ros2 component load`,
// composable nodes in launch files); built only where rclcpp_components is.
#include <rclcpp_components/register_node_macro.hpp>

#include "sim_scene_node.hpp"

RCLCPP_COMPONENTS_REGISTER_NODE(sim_scene::SimSceneNode)
