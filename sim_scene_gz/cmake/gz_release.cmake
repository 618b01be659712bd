# The Gazebo release whose transport and message libraries this machine has.
#
# Each release pairs one transport library with one message library (a
# transport release is built against exactly one message release), and one
# sdformat. Only a complete pair counts: a transport library found beside the
# message library of another release is skipped. Releases are tried in this
# order: the unversioned packages of Jetty and later, the versioned ones
# newest first, then Fortress, whose libraries still carry the ignition names.
#
#   gz_find_release()
#
# sets, in the caller's scope:
#   GZ_RELEASE                   Jetty+, Ionic, Harmonic or Fortress
#   GZ_TRANSPORT_PACKAGE         CMake package of the transport library
#   GZ_MSGS_PACKAGE              CMake package of the message library
#   GZ_SDFORMAT_PACKAGE          CMake package of the release's sdformat (not searched)
#   GZ_TRANSPORT_VERSION_MAJOR   major version of the transport library (its API
#                                differs between releases)
#   GZ_MSGS_HAS_ENTITY_PLUGIN_V  Fortress only: whether ignition-msgs has
#                                EntityPlugin_V (8.5 on) or lacks it (8.2)
# and stops the configuration when no release is complete.

# The last column is the transport's major version; the unversioned package's
# is read from the package found.
set(GZ_RELEASES
  "Jetty+|gz-transport|gz-msgs|sdformat|"
  "Ionic|gz-transport14|gz-msgs11|sdformat15|14"
  "Harmonic|gz-transport13|gz-msgs10|sdformat14|13"
  "Fortress|ignition-transport11|ignition-msgs8|sdformat12|11")

function(gz_find_release)
  set(_tried "")
  foreach(_row IN LISTS GZ_RELEASES)
    string(REPLACE "|" ";" _row "${_row}")
    list(GET _row 0 _release)
    list(GET _row 1 _transport)
    list(GET _row 2 _msgs)
    list(GET _row 3 _sdformat)
    list(LENGTH _row _columns)
    set(_major "")
    if(_columns GREATER 4)
      list(GET _row 4 _major)
    endif()
    list(APPEND _tried "${_transport} + ${_msgs}")
    find_package(${_transport} QUIET)
    if(NOT ${_transport}_FOUND)
      continue()
    endif()
    find_package(${_msgs} QUIET)
    if(NOT ${_msgs}_FOUND)
      message(STATUS "Skipping ${_transport}: ${_msgs}, its message library, is missing")
      continue()
    endif()

    # ignition-msgs gained EntityPlugin_V in 8.5; a second definition of it
    # in one process aborts that process at start.
    if(_release STREQUAL "Fortress")
      gz_include_dir_of(${_msgs}::${_msgs} ignition/msgs/entity_plugin_v.pb.h _dir)
      if(_dir)
        set(GZ_MSGS_HAS_ENTITY_PLUGIN_V TRUE PARENT_SCOPE)
      else()
        set(GZ_MSGS_HAS_ENTITY_PLUGIN_V FALSE PARENT_SCOPE)
      endif()
    endif()
    if(NOT _major)
      set(_major "${${_transport}_VERSION_MAJOR}")
    endif()
    if(NOT _major MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${_transport} does not say its version")
    endif()
    set(GZ_RELEASE ${_release} PARENT_SCOPE)
    set(GZ_TRANSPORT_PACKAGE ${_transport} PARENT_SCOPE)
    set(GZ_MSGS_PACKAGE ${_msgs} PARENT_SCOPE)
    set(GZ_SDFORMAT_PACKAGE ${_sdformat} PARENT_SCOPE)
    set(GZ_TRANSPORT_VERSION_MAJOR ${_major} PARENT_SCOPE)
    message(STATUS "Using Gazebo ${_release}: ${_transport} (${_major}) and ${_msgs}")
    return()
  endforeach()
  list(JOIN _tried ", " _tried)
  message(FATAL_ERROR
    "No Gazebo transport library with its message library found; tried ${_tried}. "
    "Install the Gazebo release of your ROS 2 distribution, or point CMAKE_PREFIX_PATH at it.")
endfunction()

# The include directory of `target` that holds `header`, or NOTFOUND.
function(gz_include_dir_of target header out)
  get_target_property(_dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(_dir IN LISTS _dirs)
    if(EXISTS "${_dir}/${header}")
      set(${out} "${_dir}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} NOTFOUND PARENT_SCOPE)
endfunction()
