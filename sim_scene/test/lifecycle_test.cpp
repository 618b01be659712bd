// The node as a process: its ready line, names, parameters, start-up
// failures, log lines and how it ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// One row of the naming table. `ready_line` leaves out the "[INFO] " that the test puts before it,
// and `name` becomes the suffix of the generated test's name, so it must be unique and made of
// letters, digits or underscores.
struct NamingCase {
  std::string name;
  Strings node_args;
  std::string ready_line;
  std::string service_prefix;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NamingCase; without it a failing case would be printed as raw bytes.
void PrintTo(const NamingCase& c, std::ostream* out) {
  *out << c.name;
}

class Naming : public SceneFixture, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(Naming, ReadyLineAndServicesFollowTheCommandLine) {
  const NamingCase& c = GetParam();
  // Has to be set before start(), which looks for the services under this prefix.
  service_prefix_ = c.service_prefix;
  start({}, c.node_args);  // waits for both services under the prefix
  // Compares the whole list, so a ready line printed twice fails as much as a wrong one.
  EXPECT_EQ(nodeLog("Ready for world"), Strings{"[INFO] " + c.ready_line});
  EXPECT_TRUE(attach("crate_1").success);
}

// A namespace shows in two forms: dotted in the logger's name (cell1.sim_scene) and with slashes
// in the service prefix (/cell1/sim_scene), while the text in brackets stays relative to it. A
// remapped node name changes all three.
INSTANTIATE_TEST_SUITE_P(
    Table, Naming,
    ::testing::Values(
        NamingCase{"Defaults",
                   {},
                   "[sim_scene]: Ready for world 'bag_sorting', default holder 'vemo' "
                   "(services under sim_scene/)",
                   "/sim_scene"},
        NamingCase{"Namespace",
                   {"-r", "__ns:=/cell1"},
                   "[cell1.sim_scene]: Ready for world 'bag_sorting', default holder 'vemo' "
                   "(services under sim_scene/)",
                   "/cell1/sim_scene"},
        NamingCase{"RemappedNodeName",
                   {"-r", "__node:=picker"},
                   "[picker]: Ready for world 'bag_sorting', default holder 'vemo' "
                   "(services under picker/)",
                   "/picker"},
        NamingCase{"ParamsFile",
                   {"--params-file", SIM_SCENE_CONFIG, "-p", "robot_model:=crate_5"},
                   "[sim_scene]: Ready for world 'bag_sorting', default holder 'crate_5' "
                   "(services under sim_scene/)",
                   "/sim_scene"}),
    [](const ::testing::TestParamInfo<NamingCase>& info) { return info.param.name; });

class Lifecycle : public SceneFixture {};

TEST_F(Lifecycle, AWrongParameterTypeStopsTheStartWithTheLibrarysText) {
  useFreshPartition();
  // YAML reads 42 as an integer and true as a boolean, while both parameters hold strings, so each
  // override fails on its type before its value matters.
  for (const char* override_arg : {"world:=42", "robot_model:=true"}) {
    ChildProcess node({nodeExecutable(), "--ros-args", "-p", override_arg});
    const auto status = node.waitForExit(20s);
    // Stops the test here when the node is still running after 20 s, since the status is
    // dereferenced below.
    ASSERT_TRUE(status.has_value()) << override_arg;
    EXPECT_NE(*status, 0);
    // A status of -1 stands for an end by signal and would pass the check for non-zero above, so
    // an abort on an uncaught exception is caught only here.
    EXPECT_EQ(*status == -1, false) << "ended by a signal: " << node.output();
    EXPECT_NE(node.output().find("has invalid type"), std::string::npos) << node.output();
    EXPECT_EQ(node.output().find("Ready for world"), std::string::npos);
  }
  // With both nodes gone the service must stay absent for the full second; a process left behind
  // would show here.
  auto probe = std::make_shared<rclcpp::Node>("probe");
  EXPECT_FALSE(probe->create_client<AttachModel>("/sim_scene/attach")->wait_for_service(1s));
}

// A world name the transport cannot carry would send every attach looking
// for Gazebo; such a value, like a worker count out of range, ends the start.
TEST_F(Lifecycle, AnUnusableParameterValueStopsTheStartNamingTheParameter) {
  useFreshPartition();
  // Each message is searched for as a part of the output, which lets the NaN row stop at "not" and
  // leave out how the value is printed. The worker counts 0 and 257 lie just outside the range 1
  // to 256. The negative distance is refused by rclcpp's range check, whose words follow the
  // node's own; NaN gets a message from the node alone.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"world:=a b",
       "parameter 'world' cannot name a Gazebo world: 'a b' cannot be part of a transport "
       "service name (/world/a b/scene/info)"},
      {"world:=''", "parameter 'world' cannot name a Gazebo world: it must not be empty"},
      {"world:=a//b",
       "parameter 'world' cannot name a Gazebo world: 'a//b' cannot be part of a transport "
       "service name (/world/a//b/scene/info)"},
      {"worker_threads:=0", "parameter 'worker_threads' must be from 1 to 256, not 0"},
      {"worker_threads:=257", "parameter 'worker_threads' must be from 1 to 256, not 257"},
      {"attach_distance:=-0.5",
       "parameter 'attach_distance' could not be set: Parameter {attach_distance} doesn't "
       "comply with floating point range."},
      {"attach_distance:=.nan", "parameter 'attach_distance' must be a distance in metres, not"},
  };
  for (const auto& [override_arg, message] : cases) {
    ChildProcess node({nodeExecutable(), "--ros-args", "-p", override_arg});
    const auto status = node.waitForExit(20s);
    ASSERT_TRUE(status.has_value()) << override_arg;
    EXPECT_EQ(*status, 1) << override_arg << ": " << node.output();
    EXPECT_NE(node.output().find("sim_scene: " + message), std::string::npos) << node.output();
    EXPECT_EQ(node.output().find("Ready for world"), std::string::npos);
  }
}

TEST_F(Lifecycle, SignalsEndTheNodeWithStatusZero) {
  useFreshPartition();
  // The transport's threads make a dirty exit likely to show in a few runs.
  for (int signal_number : {SIGINT, SIGTERM, SIGINT, SIGTERM, SIGINT, SIGTERM}) {
    ChildProcess node({nodeExecutable()});
    // The signal must wait for the ready line: sent earlier, it could meet a process that has not
    // yet installed its handlers and end it by the default action.
    ASSERT_TRUE(node.waitForOutput("Ready for world", 20s)) << node.output();
    node.signal(signal_number);
    // An empty optional does not equal 0, so a node that never exits fails here as well as one
    // with another status.
    EXPECT_EQ(node.waitForExit(20s), 0) << "signal " << signal_number << ": " << node.output();
    // Nothing was in flight: nothing to give time to.
    EXPECT_EQ(node.output().find("while stopping"), std::string::npos) << node.output();
  }
}

// What is read once at start refuses a change, as does a value out of
// range; the attach distance changes on a running node.
TEST_F(Lifecycle, ParametersSetAtRunTimeAreRefusedOrTakenWithRclcppsWords) {
  start();
  // The order matters: the accepted 0.25 comes last because the reads and the attach below rely on
  // it.
  const std::vector<std::pair<Strings, std::string>> cases{
      {{"world", "elsewhere"},
       "Setting parameter failed: parameter 'world' cannot be set because it is read-only"},
      {{"robot_model", "crate_5"},
       "Setting parameter failed: parameter 'robot_model' cannot be set because it is read-only"},
      {{"worker_threads", "4"},
       "Setting parameter failed: parameter 'worker_threads' cannot be set because it is "
       "read-only"},
      {{"attach_distance", "-1.0"},
       "Setting parameter failed: Parameter {attach_distance} doesn't comply with floating point "
       "range."},
      {{"attach_distance", "0.25"}, "Set parameter successful"},
  };
  for (const auto& [name_and_value, said] : cases) {
    ChildProcess set(
        {cliExecutable(), "param", "set", "/sim_scene", name_and_value[0], name_and_value[1]});
    // Refused and accepted changes share this loop, so only the end of the command is required
    // here and its text decides the case.
    ASSERT_TRUE(set.waitForExit(30s).has_value()) << set.output();
    EXPECT_NE(set.output().find(said), std::string::npos) << set.output();
  }
  // The world still reads bag_sorting, so the refused change left the old value in place.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"world", "String value is: bag_sorting"},
           {"attach_distance", "Double value is: 0.25"}}) {
    ChildProcess get({cliExecutable(), "param", "get", "/sim_scene", name});
    ASSERT_EQ(get.waitForExit(30s), 0) << get.output();
    EXPECT_NE(get.output().find(value), std::string::npos) << get.output();
  }
  // The next attach measures with the distance just set.
  EXPECT_EQ(attach("crate_1").message,
            "'crate_1' is 1.31 m from vemo/base_link; attach_distance is 0.25 m");
}

TEST_F(Lifecycle, OnlyTheAlreadyHeldAndWeldedAnswersAreLogged) {
  start();
  EXPECT_FALSE(attach("").success);
  EXPECT_FALSE(attach("vemo").success);
  EXPECT_FALSE(attach("crate_9").success);
  EXPECT_FALSE(attach("marker").success);
  // Refused for its hold name before crate_1 is welded. The exact comparison below also covers
  // this call and the one for "other": both name crate_1, yet neither may add a line.
  EXPECT_FALSE(attach("crate_1", "", "", "a b").success);
  ASSERT_TRUE(attach("crate_1").success);
  ASSERT_TRUE(attach("crate_1").success);
  EXPECT_FALSE(attach("crate_1", "", "", "other").success);

  EXPECT_EQ(nodeLog("crate_1"),
            (Strings{"[INFO] [sim_scene]: 'crate_1' welded to vemo/base_link as 'default'",
                     "[INFO] [sim_scene]: 'crate_1' is already held as 'default'"}));
  // The other refusals do not concern crate_1, so the comparison above could miss them; they are
  // looked for by their own words.
  EXPECT_TRUE(nodeLog("must not be empty").empty());
  EXPECT_TRUE(nodeLog("same model").empty());
  EXPECT_TRUE(nodeLog("No model named").empty());
  EXPECT_TRUE(nodeLog("reports no link").empty());
}

TEST_F(Lifecycle, ASilentWorldIsAnsweredAfterTheTimeout) {
  start({"--scene-mode", "silent"});
  const auto began = std::chrono::steady_clock::now();
  const auto response = attach("crate_1");
  const auto waited = std::chrono::steady_clock::now() - began;
  EXPECT_FALSE(response.success);
  EXPECT_EQ(response.message, "Gazebo did not answer /world/bag_sorting/scene/info");
  // A lower bound only: an attach that gave up at once with the same message would pass the check
  // above but not this one. The steady clock keeps the measure free of changes to the system time.
  EXPECT_GE(waited, 4500ms);
  // The scene is asked for first, so without its answer no request to change the world is sent.
  EXPECT_TRUE(world().requests().empty());
}

TEST_F(Lifecycle, NoWorldAtStartIsAnsweredPerRequest) {
  startNode();
  EXPECT_EQ(attach("crate_1").message, "Gazebo did not answer /world/bag_sorting/scene/info");
  // Unlike the attach, this is answered without the world: a model that was never held needs
  // nothing from Gazebo.
  EXPECT_EQ(detach("crate_1").message, "'crate_1' was not held");
}

TEST_F(Lifecycle, ShutdownWhileADetachWaitsLetsTheHandlerFinish) {
  start();
  // Set before the attach, so that the weld made next has a joint that stays silent when it is
  // told to detach.
  world().setJointMode(world_standin::JointMode::never());
  ASSERT_TRUE(attach("crate_1").success);

  // The detach waits about 1.5 s for a confirmation that never comes.
  ChildProcess caller(outsideCall("detach", "crate_1"));
  // Makes sure the handler is already waiting when the signal comes; the call runs in a process of
  // its own, which leaves this thread free to send it.
  ASSERT_TRUE(waitForFirstDetachMessage(20s));
  nodeProcess().signal(SIGTERM);
  EXPECT_EQ(nodeProcess().waitForExit(20s), 0) << nodeProcess().output();
  // All 3 attempts were made although the signal came during the wait, so the handler ran to its
  // end before the node exited with 0.
  EXPECT_EQ(nodeLog("did not report itself detached as 'default' after 3 attempts").size(), 1u);
  // Only collects the caller; its status is not compared, as the node's exit and log decide this
  // test.
  caller.waitForExit(30s);
}

}  // namespace
}  // namespace sim_scene_testing
