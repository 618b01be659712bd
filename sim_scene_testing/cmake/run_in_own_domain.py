"""Runs a test command in a ROS 2 domain that no other test running on this machine holds.

The domain is reserved through domain_coordinator, as ament_cmake_ros's isolated tests reserve
theirs, and is held until the command ends. Unlike those, a ROS_DOMAIN_ID of the caller's shell
does not turn the isolation off: tests run side by side must never meet a node of another test
or of the user. DISABLE_ROS_ISOLATION, as with ament_cmake_ros, keeps the caller's domain.
"""

import contextlib
import os
import signal
import subprocess
import sys

import domain_coordinator


def main(command):
    with contextlib.ExitStack() as stack:
        if 'DISABLE_ROS_ISOLATION' not in os.environ:
            os.environ['ROS_DOMAIN_ID'] = str(stack.enter_context(domain_coordinator.domain_id()))
        child = subprocess.Popen(command)
        # ctest's timeout and Ctrl-C reach the test, which ends its own children.
        for signal_number in (signal.SIGTERM, signal.SIGINT):
            signal.signal(signal_number, lambda number, _: child.send_signal(number))
        status = child.wait()
    return status if status >= 0 else 128 - status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
