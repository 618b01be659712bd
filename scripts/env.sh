# Shared settings of the scripts; sourced, not run.
# Debian's ament and rosidl need Debian's Python, whatever python3 is first on PATH.
export PATH="/usr/bin:/bin:${PATH}"
REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
UNDERLAY="${REPO_ROOT}/underlay"
CMAKE_ARGS=(-DPython3_EXECUTABLE=/usr/bin/python3 -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}")
# Keep the transport on this machine's loopback.
export IGN_IP="${IGN_IP:-127.0.0.1}"
export GZ_IP="${GZ_IP:-${IGN_IP}}"

# Sources a colcon setup file, which trips over `set -u`.
source_setup() {
  set +u
  # shellcheck disable=SC1090
  . "$1"
  set -u
}
