# gz-transport / gz-msgs names (gz/transport/*.hh, gz/msgs/*.pb.h,
# gz::transport, gz::msgs) on top of Fortress's ignition-transport 11 and
# ignition-msgs 8, plus EntityPlugin_V where ignition-msgs lacks it.

find_package(Protobuf REQUIRED)

# Where the ignition headers are.
function(ignition_include_dir target header out)
  gz_include_dir_of(${target} ${header} _dir)
  if(NOT _dir)
    message(FATAL_ERROR "${target} has no ${header} in its include directories")
  endif()
  set(${out} ${_dir} PARENT_SCOPE)
endfunction()
ignition_include_dir(ignition-transport11::ignition-transport11 ignition/transport/Node.hh
  IGN_TRANSPORT_INCLUDE)
ignition_include_dir(ignition-msgs8::ignition-msgs8 ignition/msgs/entity.proto IGN_MSGS_INCLUDE)

set(COMPAT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/compat/include)

function(forward_header gz_name ign_header namespace)
  set(GZ_NAME ${gz_name})
  set(IGN_HEADER ${ign_header})
  set(GZ_NAMESPACE ${namespace})
  configure_file(${COMPAT_DIR}/forwarding_header.hh.in ${GEN_DIR}/${gz_name} @ONLY)
endfunction()

# Every transport header the library installs, under gz/transport/.
file(GLOB _transport_headers RELATIVE ${IGN_TRANSPORT_INCLUDE}/ignition/transport
  ${IGN_TRANSPORT_INCLUDE}/ignition/transport/*.hh)
foreach(_h ${_transport_headers})
  forward_header(gz/transport/${_h} ignition/transport/${_h} transport)
endforeach()

# Every message header, under gz/msgs/ (EntityPlugin_V's too, from 8.5 on).
file(GLOB _msg_headers RELATIVE ${IGN_MSGS_INCLUDE}/ignition/msgs
  ${IGN_MSGS_INCLUDE}/ignition/msgs/*.pb.h)
foreach(_h ${_msg_headers})
  forward_header(gz/msgs/${_h} ignition/msgs/${_h} msgs)
endforeach()

if(GZ_MSGS_HAS_ENTITY_PLUGIN_V)
  add_library(gz_compat INTERFACE)
  set(_scope INTERFACE)
else()
  # Generated with the same protoc that built ignition-msgs.
  set(_proto ${COMPAT_DIR}/proto/ignition/msgs/entity_plugin_v.proto)
  set(_pb_h ${GEN_DIR}/ignition/msgs/entity_plugin_v.pb.h)
  set(_pb_cc ${GEN_DIR}/ignition/msgs/entity_plugin_v.pb.cc)
  add_custom_command(
    OUTPUT ${_pb_h} ${_pb_cc}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GEN_DIR}
    COMMAND protobuf::protoc
      -I ${COMPAT_DIR}/proto -I ${IGN_MSGS_INCLUDE}
      --cpp_out=${GEN_DIR} ${_proto}
    DEPENDS ${_proto}
    COMMENT "Generating EntityPlugin_V")
  forward_header(gz/msgs/entity_plugin_v.pb.h ignition/msgs/entity_plugin_v.pb.h msgs)
  add_library(gz_compat SHARED ${_pb_cc})
  set_target_properties(gz_compat PROPERTIES OUTPUT_NAME ${PROJECT_NAME}_compat)
  set(_scope PUBLIC)
endif()

target_include_directories(gz_compat ${_scope}
  $<BUILD_INTERFACE:${GEN_DIR}>
  $<INSTALL_INTERFACE:include/${PROJECT_NAME}>)
target_link_libraries(gz_compat ${_scope}
  ignition-transport11::ignition-transport11
  ignition-msgs8::ignition-msgs8
  protobuf::libprotobuf)

install(DIRECTORY ${GEN_DIR}/ DESTINATION include/${PROJECT_NAME}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hh")
install(TARGETS gz_compat EXPORT ${PROJECT_NAME}Targets
  LIBRARY DESTINATION lib ARCHIVE DESTINATION lib RUNTIME DESTINATION bin)
ament_export_dependencies(ignition-transport11 ignition-msgs8 Protobuf)
