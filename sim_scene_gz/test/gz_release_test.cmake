# Runs the release lookup against prefixes that hold only fake package
# configurations, one prefix per case, and checks its choice.
#   cmake -DLOOKUP=<gz_release.cmake> -DPROBE=<probe dir> -DWORK=<dir>
#     -DGENERATOR=<generator> -DMAKE_PROGRAM=<its build tool> -P gz_release_test.cmake

# Each case: name | packages in the prefix | expected choice, or "error".
# "ignition-msgs8+epv" is ignition-msgs8 with its own EntityPlugin_V; the
# unversioned gz-transport says it is release 16, as a real one's version file
# would.
set(CASES
  "unversioned first|gz-transport gz-msgs gz-transport14 gz-msgs11|Jetty+ gz-transport gz-msgs sdformat 16 -"
  "newest versioned pair|gz-transport14 gz-msgs11 gz-transport13 gz-msgs10 ignition-transport11 ignition-msgs8|Ionic gz-transport14 gz-msgs11 sdformat15 14 -"
  "Harmonic|gz-transport13 gz-msgs10|Harmonic gz-transport13 gz-msgs10 sdformat14 13 -"
  "Ionic|gz-transport14 gz-msgs11|Ionic gz-transport14 gz-msgs11 sdformat15 14 -"
  "transport without its msgs|gz-transport13 gz-msgs13|error"
  "unversioned transport beside versioned msgs|gz-transport gz-msgs11 gz-transport13 gz-msgs10|Harmonic gz-transport13 gz-msgs10 sdformat14 13 -"
  "mismatched pair beside Fortress|gz-transport14 gz-msgs10 ignition-transport11 ignition-msgs8|Fortress ignition-transport11 ignition-msgs8 sdformat12 11 FALSE"
  "Fortress without EntityPlugin_V|ignition-transport11 ignition-msgs8|Fortress ignition-transport11 ignition-msgs8 sdformat12 11 FALSE"
  "Fortress with EntityPlugin_V|ignition-transport11 ignition-msgs8+epv|Fortress ignition-transport11 ignition-msgs8 sdformat12 11 TRUE"
  "ignition transport alone|ignition-transport11|error"
  "message libraries alone|gz-msgs10 ignition-msgs8|error")

function(write_fake_package prefix entry)
  string(REPLACE "+epv" "" NAME "${entry}")
  set(VERSION_MAJOR "")
  if(NAME STREQUAL "gz-transport")
    set(VERSION_MAJOR 16)
  endif()
  set(dir "${prefix}/lib/cmake/${NAME}")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/fake_package_config.cmake.in"
    "${dir}/${NAME}Config.cmake" @ONLY)
  file(MAKE_DIRECTORY "${dir}/include")
  if(entry MATCHES "\\+epv$")
    file(WRITE "${dir}/include/ignition/msgs/entity_plugin_v.pb.h" "")
  endif()
endfunction()

set(failures 0)
set(index 0)
foreach(case IN LISTS CASES)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 packages)
  list(GET case 2 expected)
  math(EXPR index "${index} + 1")
  set(prefix "${WORK}/${index}/prefix")
  set(build "${WORK}/${index}/build")
  file(REMOVE_RECURSE "${WORK}/${index}")
  string(REPLACE " " ";" packages "${packages}")
  foreach(entry IN LISTS packages)
    write_fake_package("${prefix}" "${entry}")
  endforeach()

  # Only the fake prefix is searched: not this machine's libraries, nor the
  # prefixes of the sourced workspaces (nor PATH, hence the build tool given).
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CMAKE_PREFIX_PATH --unset=AMENT_PREFIX_PATH
      ${CMAKE_COMMAND} -S "${PROBE}" -B "${build}"
      -G "${GENERATOR}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
      "-DGZ_RELEASE_LOOKUP=${LOOKUP}" "-DCMAKE_PREFIX_PATH=${prefix}"
      -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
      -DCMAKE_FIND_USE_PACKAGE_ROOT_PATH=OFF
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0 AND out MATCHES "-- choice: ([^\n]*)")
    set(actual "${CMAKE_MATCH_1}")
  elseif(NOT status EQUAL 0 AND err MATCHES "No Gazebo transport library")
    set(actual "error")
  else()
    set(actual "unexpected: status ${status}\n${out}${err}")
  endif()
  if(actual STREQUAL expected)
    message(STATUS "ok: ${name}: ${actual}")
  else()
    message(STATUS "FAILED: ${name}: expected '${expected}', got '${actual}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${index} cases failed")
endif()
