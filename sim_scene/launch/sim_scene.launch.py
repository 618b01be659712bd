"""Starts the sim_scene node with its parameters file.

    ros2 launch sim_scene sim_scene.launch.py world:=bag_sorting robot_model:=vemo namespace:=cell1

`world` and `robot_model`, where given, override the parameters file.
"""

import os

from ament_index_python.packages import get_package_share_directory
from launch import LaunchDescription
from launch.actions import DeclareLaunchArgument, OpaqueFunction
from launch.substitutions import LaunchConfiguration
from launch_ros.actions import Node

OVERRIDABLE = ('world', 'robot_model')


def node(context):
    """The node, with the parameters file and the arguments that were given."""
    overrides = {name: LaunchConfiguration(name).perform(context) for name in OVERRIDABLE}
    given = {name: value for name, value in overrides.items() if value}
    return [Node(
        package='sim_scene',
        executable='sim_scene',
        name='sim_scene',
        namespace=LaunchConfiguration('namespace'),
        parameters=[LaunchConfiguration('params_file')] + ([given] if given else []),
        output='screen',
    )]


def generate_launch_description():
    params_file = os.path.join(
        get_package_share_directory('sim_scene'), 'config', 'sim_scene.yaml')
    return LaunchDescription([
        DeclareLaunchArgument(
            'params_file', default_value=params_file,
            description='parameters file of the node'),
        DeclareLaunchArgument(
            'world', default_value='',
            description='Gazebo world whose services the node calls (empty: as in the file)'),
        DeclareLaunchArgument(
            'robot_model', default_value='',
            description='holder when an attach request names none (empty: as in the file)'),
        DeclareLaunchArgument(
            'namespace', default_value='',
            description='namespace of the node and its services'),
        OpaqueFunction(function=node),
    ])
