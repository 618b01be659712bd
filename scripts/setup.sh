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
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
