// The default world is a scene that a simulator runs as it is: it loads
// without an error or a warning, every body has a shape and a valid mass, the
// arm is fixed and driven through its joints, and tool0 reaches every crate.
#include <gtest/gtest.h>

#include <sdf/Box.hh>
#include <sdf/Collision.hh>
#include <sdf/Console.hh>
#include <sdf/Geometry.hh>
#include <sdf/Joint.hh>
#include <sdf/JointAxis.hh>
#include <sdf/Link.hh>
#include <sdf/Model.hh>
#include <sdf/ParserConfig.hh>
#include <sdf/Root.hh>
#include <sdf/World.hh>

#include <tinyxml2.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "sdf_joint_ends.hpp"

namespace world_standin::test {
namespace {

// sdformat 12 has ignition::math, later releases gz::math.
using Pose = std::decay_t<decltype(std::declval<sdf::Link>().RawPose())>;
using Vec3 = std::decay_t<decltype(std::declval<Pose>().Pos())>;

struct Parsed {
  sdf::Errors errors;
  std::string console;  // what the parser printed instead of returning it
};

// Warnings and unknown or deprecated elements become errors, and whatever the
// parser still only prints is caught as well.
Parsed parse(sdf::Root& root, const std::string& text_or_path, bool is_text) {
  sdf::ParserConfig config;
  config.SetWarningsPolicy(sdf::EnforcementPolicy::ERR);
  config.SetUnrecognizedElementsPolicy(sdf::EnforcementPolicy::ERR);
  config.SetDeprecatedElementsPolicy(sdf::EnforcementPolicy::ERR);
  std::ostringstream printed;
  sdf::Console::ConsoleStream& stream = sdf::Console::Instance()->GetMsgStream();
  std::ostream* const before = stream.GetStream();
  sdf::Console::Instance()->SetQuiet(false);
  stream.SetStream(&printed);
  Parsed parsed;
  parsed.errors =
      is_text ? root.LoadSdfString(text_or_path, config) : root.Load(text_or_path, config);
  stream.SetStream(before);
  parsed.console = printed.str();
  return parsed;
}

std::string describe(const Parsed& parsed) {
  std::ostringstream out;
  for (const sdf::Error& error : parsed.errors) out << error.Message() << "\n";
  return out.str() + parsed.console;
}

class WorldFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    const Parsed parsed = parse(root_, WORLD_FILE, false);
    ASSERT_TRUE(parsed.errors.empty() && parsed.console.empty()) << describe(parsed);
    ASSERT_EQ(root_.WorldCount(), 1u);
    world_ = root_.WorldByIndex(0);
  }

  const sdf::Model& model(const std::string& name) const {
    const sdf::Model* found = world_->ModelByName(name);
    EXPECT_NE(found, nullptr) << name;
    return found ? *found : empty_;
  }

  // Pose in the world of a link of a model that sits directly in the world.
  Pose linkInWorld(const std::string& model_name, const std::string& link_name) const {
    Pose model_pose;
    Pose link_pose;
    const sdf::Model& m = model(model_name);
    EXPECT_TRUE(m.SemanticPose().Resolve(model_pose).empty()) << model_name;
    const sdf::Link* link = m.LinkByName(link_name);
    EXPECT_NE(link, nullptr) << model_name << "/" << link_name;
    if (link) {
      EXPECT_TRUE(link->SemanticPose().Resolve(link_pose, "__model__").empty());
    }
    return model_pose * link_pose;
  }

  // Pose in the world and size of a link's box collision.
  std::pair<Pose, Vec3> box(const std::string& model_name, const std::string& link_name,
                            const std::string& collision_name) const {
    const sdf::Link* link = model(model_name).LinkByName(link_name);
    const sdf::Collision* collision = link ? link->CollisionByName(collision_name) : nullptr;
    EXPECT_NE(collision, nullptr) << model_name << "/" << link_name << "/" << collision_name;
    if (!collision || !collision->Geom()->BoxShape()) return {};
    Pose in_link;
    EXPECT_TRUE(collision->SemanticPose().Resolve(in_link, link_name).empty());
    return {linkInWorld(model_name, link_name) * in_link, collision->Geom()->BoxShape()->Size()};
  }

  sdf::Root root_;
  const sdf::World* world_ = nullptr;
  sdf::Model empty_;
};

// The capture above must see what the parser reports, else a clean load
// would prove nothing.
TEST(WorldFileParse, ReportsFaultsItIsGiven) {
  const std::vector<std::string> faulty = {
      // an element the format does not know
      "<sdf version='1.9'><world name='w'><model name='m'><static>true</static>"
      "<link name='l'><colision name='c'/></link></model></world></sdf>",
      // a joint to a link that does not exist
      "<sdf version='1.9'><world name='w'><model name='m'><link name='a'/>"
      "<joint name='j' type='fixed'><parent>a</parent><child>b</child></joint>"
      "</model></world></sdf>",
  };
  for (const std::string& text : faulty) {
    sdf::Root root;
    const Parsed parsed = parse(root, text, true);
    EXPECT_FALSE(parsed.errors.empty() && parsed.console.empty()) << text;
  }
}

// The parser reports the version it converted the file to, which differs
// between its releases: the file's own version is what the file says.
TEST_F(WorldFileTest, IsVersionOneNineWithTheSimulatorsSystems) {
  tinyxml2::XMLDocument file;
  ASSERT_EQ(file.LoadFile(WORLD_FILE), tinyxml2::XML_SUCCESS);
  const char* version = file.RootElement()->Attribute("version");
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, "1.9");
  EXPECT_EQ(world_->Name(), "bag_sorting");
  std::vector<std::string> systems;
  for (auto plugin = world_->Element()->FindElement("plugin"); plugin;
       plugin = plugin->GetNextElement("plugin")) {
    systems.push_back(plugin->Get<std::string>("name"));
  }
  EXPECT_EQ(systems,
            (std::vector<std::string>{"gz::sim::systems::Physics", "gz::sim::systems::UserCommands",
                                      "gz::sim::systems::SceneBroadcaster"}));
  EXPECT_GE(world_->LightCount(), 1u);
}

TEST_F(WorldFileTest, EveryBodyHasAShapeAndEveryMovingOneAValidMass) {
  std::vector<const sdf::Model*> todo;
  for (uint64_t i = 0; i < world_->ModelCount(); ++i) todo.push_back(world_->ModelByIndex(i));
  while (!todo.empty()) {
    const sdf::Model& m = *todo.back();
    todo.pop_back();
    for (uint64_t i = 0; i < m.ModelCount(); ++i) todo.push_back(m.ModelByIndex(i));
    if (m.LinkCount() == 0) {
      EXPECT_TRUE(m.Static()) << m.Name() << ": a model without links falls through the ground";
    }
    for (uint64_t i = 0; i < m.LinkCount(); ++i) {
      const sdf::Link& link = *m.LinkByIndex(i);
      const std::string what = m.Name() + "/" + link.Name();
      EXPECT_GT(link.CollisionCount(), 0u) << what;
      EXPECT_GT(link.VisualCount(), 0u) << what;
      if (!m.Static()) {
        EXPECT_TRUE(link.Inertial().MassMatrix().IsValid()) << what;
      }
    }
  }
  // Only the arm, held by its joint to the world, and the crates move.
  for (const char* still : {"shelf", "marker", "ground_plane", "table"}) {
    EXPECT_TRUE(model(still).Static()) << still;
  }
}

TEST_F(WorldFileTest, ArmIsFixedToTheWorldAndDrivenOnItsTopics) {
  const sdf::Model& vemo = model("vemo");
  const sdf::Joint* fixed = vemo.JointByName("fixed_to_world");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->Type(), sdf::JointType::FIXED);
  EXPECT_EQ(jointParent(*fixed), "world");
  EXPECT_EQ(jointChild(*fixed), "base_link");

  struct Drive {
    sdf::JointType type;
    std::string parent, child, topic;
  };
  const std::map<std::string, Drive> drives = {
      {"swing", {sdf::JointType::REVOLUTE, "base_link", "shoulder", "/vemo/swing/cmd_pos"}},
      {"lift", {sdf::JointType::PRISMATIC, "shoulder", "tool0", "/vemo/lift/cmd_pos"}},
  };
  std::map<std::string, std::string> controllers;  // joint to topic
  for (auto plugin = vemo.Element()->FindElement("plugin"); plugin;
       plugin = plugin->GetNextElement("plugin")) {
    EXPECT_EQ(plugin->Get<std::string>("name"), "gz::sim::systems::JointPositionController");
    controllers[plugin->Get<std::string>("joint_name")] = plugin->Get<std::string>("topic");
  }
  ASSERT_EQ(controllers.size(), drives.size());
  for (const auto& [name, drive] : drives) {
    const sdf::Joint* joint = vemo.JointByName(name);
    ASSERT_NE(joint, nullptr) << name;
    EXPECT_EQ(joint->Type(), drive.type) << name;
    EXPECT_EQ(jointParent(*joint), drive.parent) << name;
    EXPECT_EQ(jointChild(*joint), drive.child) << name;
    EXPECT_EQ(joint->Axis(0)->Xyz(), Vec3(0, 0, 1)) << name;
    EXPECT_EQ(controllers[name], drive.topic) << name;
  }
}

TEST_F(WorldFileTest, CratesStandOnTheTableWithinTool0sReach) {
  constexpr double kTolerance = 0.002;  // metres
  const auto [board, board_size] = box("table", "top", "board");
  const double table_top = board.Pos().Z() + board_size.Z() / 2;
  const auto onTable = [&, board = board, board_size = board_size](const Vec3& point) {
    const Vec3 local = board.Inverse().CoordPositionAdd(point);
    return std::abs(local.X()) <= board_size.X() / 2 && std::abs(local.Y()) <= board_size.Y() / 2;
  };

  // tool0 moves on a circle about the swing axis, up and down within the lift.
  const sdf::Model& vemo = model("vemo");
  const Pose axis = linkInWorld("vemo", "shoulder");
  const Pose tool0 = linkInWorld("vemo", "tool0");
  const auto radius = [&axis](const Vec3& p) {
    return std::hypot(p.X() - axis.Pos().X(), p.Y() - axis.Pos().Y());
  };
  const sdf::JointAxis& lift = *vemo.JointByName("lift")->Axis(0);

  for (int i = 1; i <= 5; ++i) {
    const std::string crate = "crate_" + std::to_string(i);
    const auto [body, size] = box(crate, "body", "box");
    EXPECT_NEAR(body.Pos().Z() - size.Z() / 2, table_top, kTolerance) << crate;
    for (const double sx : {-0.5, 0.5}) {
      for (const double sy : {-0.5, 0.5}) {
        EXPECT_TRUE(onTable(body.CoordPositionAdd(Vec3(sx * size.X(), sy * size.Y(), 0)))) << crate;
      }
    }
    EXPECT_NEAR(radius(body.Pos()), radius(tool0.Pos()), kTolerance) << crate;
    const double down_to_top = body.Pos().Z() + size.Z() / 2 - tool0.Pos().Z();
    EXPECT_GE(down_to_top, lift.Lower()) << crate;
    EXPECT_LE(down_to_top, lift.Upper()) << crate;
  }

  // The drop spot: on tool0's circle, where a released crate meets the floor.
  Pose marker;
  ASSERT_TRUE(model("marker").SemanticPose().Resolve(marker).empty());
  EXPECT_NEAR(radius(marker.Pos()), radius(tool0.Pos()), kTolerance);
  EXPECT_FALSE(onTable(marker.Pos()));
}

}  // namespace
}  // namespace world_standin::test
