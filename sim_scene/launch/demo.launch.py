"""Starts Gazebo on the default world and the sim_scene node beside it.

    ros2 launch sim_scene demo.launch.py

Gazebo is started through ros_gz_sim where it is installed, else as a
`gz sim` process.
"""

import os

from ament_index_python.packages import PackageNotFoundError, get_package_share_directory
from launch import LaunchDescription
from launch.actions import DeclareLaunchArgument, ExecuteProcess, IncludeLaunchDescription
from launch.launch_description_sources import PythonLaunchDescriptionSource
from launch.substitutions import LaunchConfiguration


def gazebo(world_file):
    """Gazebo running (-r) the world file."""
    try:
        ros_gz_sim = get_package_share_directory('ros_gz_sim')
    except PackageNotFoundError:
        return ExecuteProcess(cmd=['gz', 'sim', '-r', world_file], output='screen')
    return IncludeLaunchDescription(
        PythonLaunchDescriptionSource(os.path.join(ros_gz_sim, 'launch', 'gz_sim.launch.py')),
        launch_arguments={'gz_args': ['-r ', world_file]}.items())


def generate_launch_description():
    default_world = os.path.join(
        get_package_share_directory('world_standin'), 'worlds', 'bag_sorting.sdf')
    node = os.path.join(get_package_share_directory('sim_scene'), 'launch', 'sim_scene.launch.py')
    # world, robot_model and namespace, given on the command line, reach the
    # included file, which declares them.
    return LaunchDescription([
        DeclareLaunchArgument(
            'world_file', default_value=default_world,
            description='SDF file of the world Gazebo runs'),
        gazebo(LaunchConfiguration('world_file')),
        IncludeLaunchDescription(PythonLaunchDescriptionSource(node)),
    ])
