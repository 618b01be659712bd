"""Starts Gazebo on the default world and the sim_scene node beside it.

    ros2 launch sim_scene demo.launch.py [gui:=false] [world_file:=FILE]

Gazebo is started through ros_gz_sim where it is installed, else as a
`gz sim` process (`ign gazebo` on Fortress). Without a display (neither
DISPLAY nor WAYLAND_DISPLAY set), or with gui:=false, only its server runs:
its GUI aborts where there is no display.
"""

import os
import shutil
import subprocess

from ament_index_python.packages import PackageNotFoundError, get_package_share_directory
from launch import LaunchDescription
from launch.actions import (DeclareLaunchArgument, ExecuteProcess, IncludeLaunchDescription,
                            OpaqueFunction)
from launch.launch_description_sources import PythonLaunchDescriptionSource
from launch.substitutions import LaunchConfiguration


def has_display():
    """Whether a GUI can open here."""
    return bool(os.environ.get('DISPLAY') or os.environ.get('WAYLAND_DISPLAY'))


def gazebo_command():
    """`gz sim`, or `ign gazebo` on Fortress, whose gz tool has no `sim`."""
    if shutil.which('gz'):
        try:
            subprocess.run(['gz', 'sim', '--help'], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30, check=True)
            return ['gz', 'sim']
        except (subprocess.SubprocessError, OSError):
            pass
    return ['ign', 'gazebo']


def gazebo(context):
    """Gazebo running (-r) the world file, as the server alone (-s) when headless."""
    world_file = LaunchConfiguration('world_file').perform(context)
    gui = LaunchConfiguration('gui').perform(context).strip().lower() not in ('false', '0', 'no')
    options = ['-r'] if gui and has_display() else ['-s', '-r']
    try:
        ros_gz_sim = get_package_share_directory('ros_gz_sim')
    except PackageNotFoundError:
        return [ExecuteProcess(cmd=gazebo_command() + options + [world_file], output='screen')]
    return [IncludeLaunchDescription(
        PythonLaunchDescriptionSource(os.path.join(ros_gz_sim, 'launch', 'gz_sim.launch.py')),
        launch_arguments={'gz_args': ' '.join(options) + ' ' + world_file}.items())]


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
        DeclareLaunchArgument(
            'gui', default_value='true',
            description="Gazebo's GUI as well as its server (never without a display)"),
        OpaqueFunction(function=gazebo),
        IncludeLaunchDescription(PythonLaunchDescriptionSource(node)),
    ])
