# Runs every test of an executable target in a ROS 2 domain of its own (see
# run_in_own_domain.py), each gtest case apart when gtest_discover_tests makes
# one ctest test of each. Call it before add_test or gtest_discover_tests.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(sim_scene_testing_own_domain target)
  set(_launcher "${Python3_EXECUTABLE}" "${sim_scene_testing_DIR}/run_in_own_domain.py")
  # CMake 3.29 runs tests through TEST_LAUNCHER and, from then on, through the emulator only
  # when cross-compiling.
  if(CMAKE_VERSION VERSION_LESS 3.29)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${_launcher})
  else()
    set_property(TARGET ${target} PROPERTY TEST_LAUNCHER ${_launcher})
  endif()
endfunction()
