// What a command line makes of a node: its names, its parameters, and the errors for
// arguments that ROS 2 refuses.
#include <gtest/gtest.h>
#include <rcutils/logging.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <rclcpp/rclcpp.hpp>
#include <rclcpp_test_msgs/srv/probe.hpp>
#include <string>
#include <vector>

namespace {

using rclcpp_test_msgs::srv::Probe;

// Runs init with the arguments, hands a node "sim_scene" to check, then shuts down.
void with_node(std::vector<std::string> args, const std::function<void(rclcpp::Node&)>& check) {
  args.insert(args.begin(), "sim_scene_test");
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  rclcpp::init(static_cast<int>(argv.size()), argv.data());
  try {
    auto node = std::make_shared<rclcpp::Node>("sim_scene");
    check(*node);
  } catch (...) {
    rclcpp::shutdown();
    throw;
  }
  rclcpp::shutdown();
}

std::string what_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& ex) {
    return ex.what();
  }
  return "(nothing thrown)";
}

std::string write_file(const std::string& text) {
  static int counter = 0;
  const std::string path = "/tmp/rclcpp_standin_params_" + std::to_string(getpid()) + "_" +
                           std::to_string(counter++) + ".yaml";
  std::ofstream(path) << text;
  return path;
}

struct NameCase {
  std::vector<std::string> args;
  std::string name, namespace_, fqn, logger, private_service, relative_service;
};

TEST(CommandLine, NamesFollowRemapsAndNamespace) {
  const std::vector<NameCase> cases = {
      {{}, "sim_scene", "/", "/sim_scene", "sim_scene", "/sim_scene/attach", "/attach"},
      {{"--ros-args", "-r", "__ns:=/cell1"},
       "sim_scene",
       "/cell1",
       "/cell1/sim_scene",
       "cell1.sim_scene",
       "/cell1/sim_scene/attach",
       "/cell1/attach"},
      {{"--ros-args", "-r", "__node:=other"},
       "other",
       "/",
       "/other",
       "other",
       "/other/attach",
       "/attach"},
      {{"--ros-args", "--remap", "__ns:=/a/b", "-r", "__node:=other"},
       "other",
       "/a/b",
       "/a/b/other",
       "a.b.other",
       "/a/b/other/attach",
       "/a/b/attach"},
      // Arguments outside --ros-args ... -- are the program's own and left alone.
      {{"--verbose", "--ros-args", "-r", "__ns:=/x", "--", "--not-ros"},
       "sim_scene",
       "/x",
       "/x/sim_scene",
       "x.sim_scene",
       "/x/sim_scene/attach",
       "/x/attach"},
      {{"--ros-args", "-r", "/sim_scene/attach:=/elsewhere/attach"},
       "sim_scene",
       "/",
       "/sim_scene",
       "sim_scene",
       "/elsewhere/attach",
       "/attach"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    with_node(c.args, [&](rclcpp::Node& node) {
      EXPECT_EQ(node.get_name(), c.name);
      EXPECT_EQ(node.get_namespace(), c.namespace_);
      EXPECT_EQ(node.get_fully_qualified_name(), c.fqn);
      EXPECT_STREQ(node.get_logger().get_name(), c.logger.c_str());
      auto service = node.create_service<Probe>(
          "~/attach", [](std::shared_ptr<Probe::Request>, std::shared_ptr<Probe::Response>) {});
      EXPECT_EQ(service->get_service_name(), c.private_service);
      auto relative = node.create_service<Probe>(
          "attach", [](std::shared_ptr<rmw_request_id_t>, std::shared_ptr<Probe::Request>,
                       std::shared_ptr<Probe::Response>) {});
      EXPECT_EQ(relative->get_service_name(), c.relative_service);
    });
  }
}

struct ErrorCase {
  std::vector<std::string> args;
  std::function<bool(const std::exception&)> is_expected;
  std::string text;
};

template <typename E>
std::function<bool(const std::exception&)> kind() {
  return [](const std::exception& ex) { return dynamic_cast<const E*>(&ex) != nullptr; };
}

TEST(CommandLine, RefusedArgumentsNameTheProblem) {
  using namespace rclcpp::exceptions;
  const std::vector<ErrorCase> cases = {
      {{"--ros-args", "--foo"}, kind<UnknownROSArgsError>(), "'--foo'"},
      {{"--ros-args", "-p", "world"}, kind<RCLInvalidROSArgsError>(), "name:=value"},
      {{"--ros-args", "-p"}, kind<RCLInvalidROSArgsError>(), "-p needs an argument"},
      {{"--ros-args", "-r", "__ns"}, kind<RCLInvalidROSArgsError>(), "from:=to"},
      {{"--ros-args", "--log-level", "loud"}, kind<RCLInvalidROSArgsError>(), "'loud'"},
      {{"--ros-args", "--params-file", "/nonexistent/params.yaml"},
       kind<RCLError>(),
       "/nonexistent/params.yaml"},
      {{"--ros-args", "-r", "__ns:=cell1"}, kind<InvalidNamespaceError>(), "must be absolute"},
      {{"--ros-args", "-r", "__ns:=/cell1/"}, kind<InvalidNamespaceError>(), "must not end"},
      {{"--ros-args", "-r", "__ns:=/1cell"}, kind<InvalidNamespaceError>(), "number"},
      {{"--ros-args", "-r", "__node:=bad-name"}, kind<InvalidNodeNameError>(), "alphanumerics"},
      {{"--ros-args", "-r", "__node:=9lives"}, kind<InvalidNodeNameError>(), "number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    try {
      with_node(c.args, [](rclcpp::Node&) {});
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& ex) {
      EXPECT_TRUE(c.is_expected(ex)) << ex.what();
      EXPECT_NE(std::string(ex.what()).find(c.text), std::string::npos) << ex.what();
    }
    EXPECT_FALSE(rclcpp::ok());
  }
}

TEST(CommandLine, InvalidNamesInCodeAreRefused) {
  using namespace rclcpp::exceptions;
  with_node({}, [](rclcpp::Node& node) {
    for (const char* name : {"~attach", "a//b", "1abc", "a b", "attach/", "{bad}/x", "/", "a/~"}) {
      SCOPED_TRACE(name);
      EXPECT_THROW(node.create_service<Probe>(name, [](std::shared_ptr<Probe::Request>,
                                                       std::shared_ptr<Probe::Response>) {}),
                   InvalidServiceNameError);
    }
    EXPECT_THROW(rclcpp::Node("bad-name"), InvalidNodeNameError);
    EXPECT_THROW(rclcpp::Node("ok", "/a//b"), InvalidNamespaceError);
    EXPECT_NO_THROW(rclcpp::Node("ok", "relative"));
    const std::string message = what_of([] { rclcpp::Node("bad-name"); });
    EXPECT_EQ(message,
              "Invalid node name: node name must not contain characters other than alphanumerics "
              "or '_':\n  bad-name\n     ^\n");
  });
}

struct ParameterCase {
  std::vector<std::string> args;
  rclcpp::ParameterType type;
  std::string value;  // to_string of the value
};

TEST(CommandLine, OverridesAreTypedAndOrdered) {
  const std::string by_name = write_file("sim_scene:\n  ros__parameters:\n    world: by_name\n");
  const std::string by_wildcard = write_file("/**:\n  ros__parameters:\n    world: any\n");
  const std::string by_path =
      write_file("/cell1/sim_scene:\n  ros__parameters:\n    world: cell\n");
  const std::string nested_ns =
      write_file("cell1:\n  sim_scene:\n    ros__parameters:\n      world: nested\n");
  // The entry naming the node wins over the wildcard wherever it stands in the file.
  const std::string both = write_file(
      "sim_scene:\n  ros__parameters:\n    world: exact\n"
      "/**:\n  ros__parameters:\n    world: wild\n    limits:\n      max: 3\n");
  using rclcpp::ParameterType;
  const std::vector<ParameterCase> cases = {
      {{}, rclcpp::PARAMETER_STRING, "bag_sorting"},
      {{"--ros-args", "-p", "world:=42"}, rclcpp::PARAMETER_INTEGER, "42"},
      {{"--ros-args", "-p", "world:=-7"}, rclcpp::PARAMETER_INTEGER, "-7"},
      {{"--ros-args", "-p", "world:=true"}, rclcpp::PARAMETER_BOOL, "true"},
      {{"--ros-args", "-p", "world:=False"}, rclcpp::PARAMETER_BOOL, "false"},
      {{"--ros-args", "-p", "world:=1.5"}, rclcpp::PARAMETER_DOUBLE, "1.5"},
      {{"--ros-args", "-p", "world:='42'"}, rclcpp::PARAMETER_STRING, "42"},
      {{"--ros-args", "-p", "world:=\"true\""}, rclcpp::PARAMETER_STRING, "true"},
      {{"--ros-args", "-p", "world:=hello world"}, rclcpp::PARAMETER_STRING, "hello world"},
      {{"--ros-args", "-p", "world:=1.2.3"}, rclcpp::PARAMETER_STRING, "1.2.3"},
      {{"--ros-args", "-p", "world:=[1, 2]"}, rclcpp::PARAMETER_INTEGER_ARRAY, "[1, 2]"},
      {{"--ros-args", "-p", "world:=[a, b]"}, rclcpp::PARAMETER_STRING_ARRAY, "[a, b]"},
      {{"--ros-args", "-p", "world:=a:=b"}, rclcpp::PARAMETER_STRING, "a:=b"},
      {{"--ros-args", "--params-file", by_name}, rclcpp::PARAMETER_STRING, "by_name"},
      {{"--ros-args", "--params-file", by_wildcard}, rclcpp::PARAMETER_STRING, "any"},
      {{"--ros-args", "--params-file", by_path}, rclcpp::PARAMETER_STRING, "bag_sorting"},
      {{"--ros-args", "-r", "__ns:=/cell1", "--params-file", by_path},
       rclcpp::PARAMETER_STRING,
       "cell"},
      {{"--ros-args", "-r", "__ns:=/cell1", "--params-file", nested_ns},
       rclcpp::PARAMETER_STRING,
       "nested"},
      {{"--ros-args", "-r", "__ns:=/cell1", "--params-file", by_name},
       rclcpp::PARAMETER_STRING,
       "bag_sorting"},
      {{"--ros-args", "--params-file", both}, rclcpp::PARAMETER_STRING, "exact"},
      {{"--ros-args", "--params-file", by_name, "-p", "world:=later"},
       rclcpp::PARAMETER_STRING,
       "later"},
      {{"--ros-args", "-p", "world:=earlier", "--params-file", by_name},
       rclcpp::PARAMETER_STRING,
       "by_name"},
  };
  rcl_interfaces::msg::ParameterDescriptor any_type;
  any_type.dynamic_typing = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    with_node(c.args, [&](rclcpp::Node& node) {
      const auto& value =
          node.declare_parameter("world", rclcpp::ParameterValue("bag_sorting"), any_type);
      EXPECT_EQ(value.get_type(), c.type);
      EXPECT_EQ(rclcpp::to_string(value), c.value);
      EXPECT_EQ(node.get_parameter("world").get_type(), c.type);
    });
  }
  with_node({"--ros-args", "--params-file", both}, [](rclcpp::Node& node) {
    EXPECT_EQ(node.declare_parameter<int64_t>("limits.max", 0), 3);
  });
}

TEST(Parameters, WrongTypeOverrideIsRefusedAtDeclaration) {
  with_node({"--ros-args", "-p", "world:=42"}, [](rclcpp::Node& node) {
    try {
      node.declare_parameter<std::string>("world", "bag_sorting");
      ADD_FAILURE() << "accepted";
    } catch (const rclcpp::exceptions::InvalidParameterTypeException& ex) {
      EXPECT_STREQ(ex.what(),
                   "parameter 'world' has invalid type: Wrong parameter type, parameter {world} is "
                   "of type {string}, setting it to {integer} is not allowed.");
    }
    EXPECT_FALSE(node.has_parameter("world"));
    EXPECT_EQ(node.declare_parameter<std::string>("world", "bag_sorting",
                                                  rcl_interfaces::msg::ParameterDescriptor(), true),
              "bag_sorting");
  });
}

TEST(Parameters, SetAndGetKeepTheDeclaredType) {
  with_node({}, [](rclcpp::Node& node) {
    EXPECT_EQ(node.declare_parameter<std::string>("world", "bag_sorting"), "bag_sorting");
    EXPECT_EQ(node.declare_parameter("count", 3), 3);
    EXPECT_EQ(node.declare_parameter("ratio", 0.5), 0.5);
    EXPECT_TRUE(node.declare_parameter("on", true));
    EXPECT_THROW(node.declare_parameter<std::string>("world", "again"),
                 rclcpp::exceptions::ParameterAlreadyDeclaredException);

    auto ok = node.set_parameter(rclcpp::Parameter("world", "elsewhere"));
    EXPECT_TRUE(ok.successful) << ok.reason;
    EXPECT_EQ(node.get_parameter("world").as_string(), "elsewhere");
    EXPECT_EQ(node.get_parameter("world").get_value<std::string>(), "elsewhere");
    EXPECT_EQ(node.get_parameter("count").get_value<int>(), 3);

    auto wrong = node.set_parameters({rclcpp::Parameter("world", 42)});
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_FALSE(wrong[0].successful);
    EXPECT_NE(wrong[0].reason.find("is of type {string}, setting it to {integer}"),
              std::string::npos);
    EXPECT_EQ(node.get_parameter("world").as_string(), "elsewhere");

    EXPECT_THROW(node.get_parameter("count").as_string(), rclcpp::ParameterTypeException);
    EXPECT_THROW(node.get_parameter("missing"), rclcpp::exceptions::ParameterNotDeclaredException);
    EXPECT_THROW(node.set_parameter(rclcpp::Parameter("missing", 1)),
                 rclcpp::exceptions::ParameterNotDeclaredException);

    rcl_interfaces::msg::ParameterDescriptor read_only;
    read_only.read_only = true;
    node.declare_parameter("fixed", rclcpp::ParameterValue(1), read_only);
    const auto fixed = node.set_parameter(rclcpp::Parameter("fixed", 2));
    EXPECT_FALSE(fixed.successful);
    EXPECT_EQ(fixed.reason, "parameter 'fixed' cannot be set because it is read-only");
  });
}

// The descriptor's ranges, at declaration and at each set, then the on-set callbacks, with
// rclcpp's words.
TEST(Parameters, RangesAndCallbacksRefuseValuesBeforeTheyAreSet) {
  with_node({"--ros-args", "-p", "workers:=0", "-p", "metres:=-1.0"}, [](rclcpp::Node& node) {
    rcl_interfaces::msg::ParameterDescriptor workers;
    workers.integer_range.resize(1);
    workers.integer_range[0].from_value = 1;
    workers.integer_range[0].to_value = 9;
    workers.integer_range[0].step = 2;
    try {
      node.declare_parameter("workers", 3, workers);
      ADD_FAILURE() << "an override below the range was declared";
    } catch (const rclcpp::exceptions::InvalidParameterValueException& ex) {
      EXPECT_STREQ(ex.what(),
                   "parameter 'workers' could not be set: Parameter {workers} doesn't comply with "
                   "integer range.");
    }
    EXPECT_FALSE(node.has_parameter("workers"));
    EXPECT_EQ(node.declare_parameter("workers", 3, workers, true), 3);
    for (const auto& [value, accepted] :
         std::vector<std::pair<int, bool>>{{9, true}, {5, true}, {4, false}, {10, false}}) {
      EXPECT_EQ(node.set_parameter(rclcpp::Parameter("workers", value)).successful, accepted)
          << value;
    }
    EXPECT_EQ(node.get_parameter("workers").as_int(), 5);

    rcl_interfaces::msg::ParameterDescriptor metres;
    metres.floating_point_range.resize(1);
    metres.floating_point_range[0].to_value = 2.0;
    EXPECT_THROW(node.declare_parameter("metres", 0.0, metres),
                 rclcpp::exceptions::InvalidParameterValueException);
    EXPECT_EQ(node.declare_parameter("metres", 0.0, metres, true), 0.0);
    EXPECT_EQ(node.describe_parameter("metres").floating_point_range[0].to_value, 2.0);
    const auto beyond = node.set_parameter(rclcpp::Parameter("metres", 2.5));
    EXPECT_EQ(beyond.reason, "Parameter {metres} doesn't comply with floating point range.");

    std::vector<double> seen;
    auto handle = node.add_on_set_parameters_callback(
        [&seen](const std::vector<rclcpp::Parameter>& parameters) {
          seen.push_back(parameters.at(0).as_double());
          rcl_interfaces::msg::SetParametersResult result;
          result.successful = parameters.at(0).as_double() != 1.0;
          result.reason = result.successful ? "" : "not one";
          return result;
        });
    EXPECT_FALSE(node.set_parameter(rclcpp::Parameter("metres", 3.0)).successful);
    EXPECT_EQ(node.set_parameter(rclcpp::Parameter("metres", 1.0)).reason, "not one");
    EXPECT_TRUE(node.set_parameter(rclcpp::Parameter("metres", 2.0)).successful);
    EXPECT_EQ(seen, (std::vector<double>{1.0, 2.0}))
        << "a value out of range never reaches the callback";
    handle.reset();
    EXPECT_TRUE(node.set_parameter(rclcpp::Parameter("metres", 1.0)).successful);
  });
}

TEST(Logging, LogLevelArgumentSetsSeverities) {
  const int before = rcutils_logging_get_default_logger_level();
  with_node({"--ros-args", "--log-level", "DEBUG"}, [](rclcpp::Node&) {
    EXPECT_EQ(rcutils_logging_get_default_logger_level(), RCUTILS_LOG_SEVERITY_DEBUG);
  });
  with_node({"--ros-args", "--log-level", "sim_scene:=error"}, [](rclcpp::Node& node) {
    EXPECT_EQ(rcutils_logging_get_logger_level(node.get_logger().get_name()),
              RCUTILS_LOG_SEVERITY_ERROR);
  });
  rcutils_logging_set_default_logger_level(before);
}

}  // namespace
