#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the demo and the
# benchmarks need. Idempotent and non-interactive; safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake git pkg-config
  colcon python3-colcon-core python3-colcon-cmake python3-colcon-ros
  python3-colcon-test-result python3-colcon-output python3-colcon-bash
  python3-colcon-package-selection python3-colcon-parallel-executor
  python3-colcon-library-path python3-colcon-recursive-crawl python3-colcon-defaults
  python3-colcon-package-information
  python3-catkin-pkg python3-yaml
  ament-cmake ament-cmake-core ament-cmake-googletest ament-cmake-ros python3-domain-coordinator
  ament-cmake-cppcheck ament-cmake-xmllint ament-cmake-lint-cmake
  rosidl-cmake rosidl-generator-c-cpp rosidl-core python3-rosidl
  librosidl-runtime-c-cpp-dev librosidl-typesupport-interface-dev
  librosidl-typesupport-introspection-c-cpp-dev
  librcutils-dev librcpputils-dev
  libignition-transport-dev libignition-msgs-dev ignition-transport-cli
  libprotobuf-dev protobuf-compiler
  libsdformat-dev libtinyxml2-dev libxml2-dev libyaml-cpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-14 libclang-rt-14-dev clang-format
  gnuplot-nox procps psmisc
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Another package manager (a machine updating itself, another setup) may hold
# Debian's package locks for a while: wait up to this long in all, then fail.
LOCK_WAIT="${SETUP_LOCK_WAIT:-300}"
if ! [[ "${LOCK_WAIT}" =~ ^[0-9]+$ ]]; then
  echo "setup: SETUP_LOCK_WAIT must be a number of seconds, not '${LOCK_WAIT}'" >&2
  exit 2
fi
LOCK_DEADLINE=$((SECONDS + LOCK_WAIT))

# apt-get with these arguments. It waits for dpkg's lock itself
# (DPkg::Lock::Timeout), but not for the package lists' lock: while it fails
# only because a lock is held, it runs again until the deadline.
apt_get() {
  local err status said=""
  err="$(mktemp)"
  while true; do
    local left=$((LOCK_DEADLINE - SECONDS))
    if [ "${left}" -lt 0 ]; then left=0; fi
    status=0
    { $SUDO apt-get -o DPkg::Lock::Timeout="${left}" "$@" 2>&1 1>&3 | tee "${err}" >&2; } 3>&1 ||
      status=$?
    if [ "${status}" -eq 0 ] || ! grep -q "Could not get lock" "${err}"; then break; fi
    if [ "${SECONDS}" -ge "${LOCK_DEADLINE}" ]; then
      echo "setup: Debian's package lock is still held after ${LOCK_WAIT} s; giving up" >&2
      break
    fi
    if [ -z "${said}" ]; then
      echo "setup: another package manager holds Debian's package lock; waiting up to ${LOCK_WAIT} s"
      said=1
    fi
    sleep 5
  done
  rm -f "${err}"
  return "${status}"
}

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages already installed"
  exit 0
fi

echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
