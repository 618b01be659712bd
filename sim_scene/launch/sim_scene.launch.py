"""Starts the sim_scene node with its parameters file.

    ros2 launch sim_scene sim_scene.launch.py world:=bag_sorting robot_model:=vemo namespace:=cell1
"""

import os

from ament_index_python.packages import get_package_share_directory
from launch import LaunchDescription
from launch.actions import DeclareLaunchArgument
from launch.substitutions import LaunchConfiguration
from launch_ros.actions import Node


def generate_launch_description():
    params_file = os.path.join(
        get_package_share_directory('sim_scene'), 'config', 'sim_scene.yaml')
    return LaunchDescription([
        DeclareLaunchArgument(
            'world', default_value='bag_sorting',
            description='Gazebo world whose services the node calls'),
        DeclareLaunchArgument(
            'robot_model', default_value='vemo',
            description='holder used when an attach request names none'),
        DeclareLaunchArgument(
            'namespace', default_value='',
            description='namespace of the node and its services'),
        DeclareLaunchArgument(
            'params_file', default_value=params_file,
            description='parameters file read before world and robot_model'),
        Node(
            package='sim_scene',
            executable='sim_scene',
            name='sim_scene',
            namespace=LaunchConfiguration('namespace'),
            parameters=[
                LaunchConfiguration('params_file'),
                {
                    'world': LaunchConfiguration('world'),
                    'robot_model': LaunchConfiguration('robot_model'),
                },
            ],
            output='screen',
        ),
    ])
