"""Runs a test command in a ROS 2 domain that no other test running on this machine holds.

The domain is reserved through domain_coordinator, as ament_cmake_ros's isolated tests reserve
theirs, and is held until the command ends. Unlike those, a ROS_DOMAIN_ID of the caller's shell
does not turn the isolation off: tests run side by side must never meet a node of another test,
nor one of the user's in that domain, which is therefore never chosen. DISABLE_ROS_ISOLATION,
as with ament_cmake_ros, keeps the caller's domain.
"""

import contextlib
import itertools
import os
import signal
import subprocess
import sys

import domain_coordinator


def domains_except(taken):
    """Domain ids as domain_coordinator hands them out (1 to 100), without `taken`."""
    candidates = itertools.cycle(d for d in range(1, 101) if str(d) != taken)
    return lambda: next(candidates)


def main(command):
    with contextlib.ExitStack() as stack:
        if 'DISABLE_ROS_ISOLATION' not in os.environ:
            users = os.environ.get('ROS_DOMAIN_ID', '0').strip() or '0'
            domain = stack.enter_context(domain_coordinator.domain_id(domains_except(users)))
            os.environ['ROS_DOMAIN_ID'] = str(domain)
            # Not on stdout, which gtest_discover_tests reads for the list of tests.
            print('Running with ROS_DOMAIN_ID', domain, file=sys.stderr)
        child = subprocess.Popen(command)
        # ctest's timeout and Ctrl-C reach the test, which ends its own children.
        for signal_number in (signal.SIGTERM, signal.SIGINT):
            signal.signal(signal_number, lambda number, _: child.send_signal(number))
        status = child.wait()
    return status if status >= 0 else 128 - status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
