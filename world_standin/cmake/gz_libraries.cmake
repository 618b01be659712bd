# Finds gz-transport and gz-msgs and sets GZ_TARGETS to link against. The
# same lookup as sim_scene's: the node must not depend on its test world, nor
# the world on the node, so each package carries it.
#
# Newer releases install unversioned packages (gz-transport, gz-msgs), older
# Gazebo ones versioned packages. Where neither exists (Debian ships only
# ignition-transport 11 and ignition-msgs 8), the gz_compat package maps the
# gz names onto the ignition libraries.

set(GZ_TARGETS "")
foreach(_suffix "" 16 15 14 13)
  find_package(gz-transport${_suffix} QUIET)
  if(gz-transport${_suffix}_FOUND)
    find_package(gz-msgs${_suffix} QUIET)
  endif()
  if(gz-transport${_suffix}_FOUND AND gz-msgs${_suffix}_FOUND)
    set(GZ_TARGETS
      gz-transport${_suffix}::gz-transport${_suffix}
      gz-msgs${_suffix}::gz-msgs${_suffix})
    message(STATUS "Using gz-transport${_suffix} and gz-msgs${_suffix}")
    break()
  endif()
endforeach()

if(NOT GZ_TARGETS)
  find_package(gz_compat REQUIRED)
  set(GZ_TARGETS gz_compat::gz_compat)
  message(STATUS "Using gz_compat over ignition-transport 11 and ignition-msgs 8")
endif()
