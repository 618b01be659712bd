// The emulated detachable joint as a client sees it: welding, release and
// re-weld with their state texts, shared children, and configuration rules.
#include <gtest/gtest.h>

#include <string>

#include "world_fixture.hpp"

namespace world_standin::test {
namespace {

using JointTest = WorldTest;

// Takes one joint through both changes and both messages that change nothing. The joint counts
// every message, also those it ignores, so the counters show that a message was handled even where
// no text follows.
TEST_F(JointTest, WeldReleaseAndWeldAgain) {
  startWorld();
  const std::string base = "/sim/default/crate_2/0";
  // Watched before the joint exists, so that no text is lost between its load and the
  // subscription.
  probe_.watch(base + "/state");
  const uint32_t vemo = modelId("vemo");
  const Answer answer = probe_.addSystem(vemo, jointXml("tool0", "crate_2", "body", base));
  // An accepted request is not yet a weld, as the load comes at a later step; the joint's fields
  // are read only once it is welded.
  ASSERT_TRUE(answer.answered && answer.result && answer.data);

  const JointInfo joint = weldedJoint(0);
  EXPECT_EQ(joint.entity_id, vemo);
  EXPECT_EQ(joint.model, "vemo");
  EXPECT_EQ(joint.parent_link, "tool0");
  EXPECT_EQ(joint.child_model, "crate_2");
  EXPECT_EQ(joint.child_link, "body");
  EXPECT_EQ(joint.detach_topic, base + "/detach");
  EXPECT_EQ(joint.attach_topic, base + "/attach");
  EXPECT_EQ(joint.output_topic, base + "/state");
  EXPECT_EQ(client_.welded(), std::vector<std::string>{"crate_2"});

  connectState(base + "/state");
  deliver(base + "/detach", [](const Snapshot& s) { return s.joints[0].detach_messages == 1; });
  EXPECT_EQ(nextState(base + "/state", true), "detached");
  jointWhen(0, [](const JointInfo& j) { return j.status == JointStatus::kReleased; });
  EXPECT_TRUE(client_.welded().empty());

  // A detach while released publishes nothing: the next text is the weld's.
  deliver(base + "/detach", [](const Snapshot& s) { return s.joints[0].detach_messages == 2; });
  deliver(base + "/attach", [](const Snapshot& s) { return s.joints[0].attach_messages == 1; });
  EXPECT_EQ(nextState(base + "/state"), "attached");
  weldedJoint(0);

  // An attach while welded publishes nothing either.
  deliver(base + "/attach", [](const Snapshot& s) { return s.joints[0].attach_messages == 2; });
  deliver(base + "/detach", [](const Snapshot& s) { return s.joints[0].detach_messages == 3; });
  // Texts come in arrival order, so a second "attached" from the ignored message would turn up
  // here first.
  EXPECT_EQ(nextState(base + "/state"), "detached");
  const JointInfo last = jointWhen(0, [](const JointInfo& j) { return !j.welded(); });
  // Three detaches and two attaches in total, of which only the first and third detach and the
  // first attach changed the weld.
  EXPECT_EQ(last.detach_messages, 3);
  EXPECT_EQ(last.attach_messages, 2);
}

// A load is made at the world's next step, after its answer has gone out:
// the joint list waits for it, however slowly the world steps.
TEST_F(JointTest, TheJointListShowsEveryLoadAnsweredBeforeIt) {
  // A slow world stretches the gap between answer and load, so a list that did not wait for the
  // step would come back empty.
  startWorld({"--rate", "2"});
  const uint32_t vemo = modelId("vemo");
  ASSERT_TRUE(
      probe_.addSystem(vemo, jointXml("tool0", "crate_2", "body", "/sim/b/crate_2/0")).data);
  // Asked once on purpose: polling until the joint appears would pass even if the list did not
  // wait.
  const std::vector<JointInfo> joints = client_.joints();
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(joints[0].child_model, "crate_2");
}

TEST_F(JointTest, ChildStaysWeldedWhileAnyJointHoldsIt) {
  startWorld();
  const uint32_t vemo = modelId("vemo");
  ASSERT_TRUE(
      probe_.addSystem(vemo, jointXml("tool0", "crate_3", "body", "/sim/left/crate_3/0")).data);
  ASSERT_TRUE(
      probe_.addSystem(vemo, jointXml("tool0", "crate_3", "body", "/sim/right/crate_3/0")).data);
  weldedJoint(0);
  weldedJoint(1);
  // The list names children, not joints: two joints on crate_3 give one entry.
  EXPECT_EQ(client_.welded(), std::vector<std::string>{"crate_3"});

  deliver("/sim/left/crate_3/0/detach", [](const Snapshot& s) { return !s.joints[0].welded(); });
  // The left joint is released, but the right one still holds the crate, so the entry stays until
  // that one goes too.
  EXPECT_EQ(client_.welded(), std::vector<std::string>{"crate_3"});

  deliver("/sim/right/crate_3/0/detach", [](const Snapshot& s) { return !s.joints[1].welded(); });
  EXPECT_TRUE(client_.welded().empty());
}

// Each joint has subscriptions of its own: a message on a topic that several
// joints listen on reaches every one of them, once each.
TEST_F(JointTest, OneDetachOnASharedTopicReleasesEveryJointOnItOnce) {
  startWorld();
  const uint32_t vemo = modelId("vemo");
  // Written by hand because jointXml derives every topic from one base; here attach and detach are
  // shared while each child keeps a state topic of its own.
  const auto xml = [](const std::string& child) {
    return "<parent_link>tool0</parent_link><child_model>" + child +
           "</child_model><child_link>body</child_link><attach_topic>/sim/both/attach"
           "</attach_topic><detach_topic>/sim/both/detach</detach_topic><output_topic>/sim/" +
           child + "/state</output_topic>";
  };
  ASSERT_TRUE(probe_.addSystem(vemo, xml("crate_1")).data);
  ASSERT_TRUE(probe_.addSystem(vemo, xml("crate_2")).data);
  weldedJoint(0);
  weldedJoint(1);

  // Both releases are awaited before the attach goes out, since an attach that meets a joint still
  // welded would be counted but change nothing.
  deliver("/sim/both/detach", [](const Snapshot& s) { return s.welded.empty(); });
  deliver("/sim/both/attach", [](const Snapshot& s) { return s.welded.size() == 2; });
  const auto joints = client_.joints();
  for (const auto& joint : joints) {
    // The weld state alone would not reveal a message delivered twice to a joint, as the repeat is
    // ignored; the count would then be 2.
    EXPECT_EQ(joint.detach_messages, 1) << joint.child_model;
    EXPECT_EQ(joint.attach_messages, 1) << joint.child_model;
  }
}

// Separates three outcomes: a usable configuration welds, one whose child model or link is absent
// waits, and one with a wrong holder, a missing required element or broken XML is invalid.
// Requests go out one after another, so index i means the same case in the table, the joint list
// and the request log.
TEST_F(JointTest, ConfigurationRules) {
  startWorld();
  const uint32_t vemo = modelId("vemo");
  const uint32_t bin_a = modelId("bin_a");
  // Complete topics for the row without a child link, so that the link is the only thing it lacks.
  const std::string ok_topics =
      "<attach_topic>/t/a</attach_topic><detach_topic>/t/d</detach_topic>"
      "<output_topic>/t/s</output_topic>";
  struct Case {
    const char* what;
    uint64_t entity;
    std::string innerxml;
    JointStatus status;
    std::string child_model;  // as the joint read it
    std::string error_part;   // of an invalid joint
  };
  // The row using vemo + 3 relies on the scene giving that id to a link; a change to the scene's
  // numbering can break it. In the decoding row, no crate is called "crate_<5>&", so the joint
  // waits and still shows the name it read.
  const std::vector<Case> cases = {
      {"plain weld", vemo, jointXml("tool0", "crate_1", "body", "/c/1"), JointStatus::kWelded,
       "crate_1", ""},
      {"nested holder and nested child", bin_a, jointXml("tray", "lid", "panel", "/c/2"),
       JointStatus::kWelded, "lid", ""},
      {"parent link of another model", vemo, jointXml("body", "crate_4", "body", "/c/3"),
       JointStatus::kInvalid, "crate_4", "'body' is not a link of 'vemo'"},
      {"entity that is a link", vemo + 3, jointXml("tool0", "crate_4", "body", "/c/4"),
       JointStatus::kInvalid, "crate_4", "is not a model"},
      {"unknown entity", 4000000000u, jointXml("tool0", "crate_4", "body", "/c/5"),
       JointStatus::kInvalid, "crate_4", "is not a model"},
      {"missing child model", vemo, jointXml("tool0", "crate_9", "body", "/c/6"),
       JointStatus::kWaiting, "crate_9", ""},
      {"missing child link", vemo, jointXml("tool0", "crate_4", "lid", "/c/7"),
       JointStatus::kWaiting, "crate_4", ""},
      {"entities decoded", vemo, jointXml("tool0", "crate_&lt;5&gt;&amp;", "body", "/c/8"),
       JointStatus::kWaiting, "crate_<5>&", ""},
      {"blanks trimmed", vemo, jointXml(" tool0\n", " crate_5 ", "body", "/c/9"),
       JointStatus::kWelded, "crate_5", ""},
      {"no child link", vemo,
       "<parent_link>tool0</parent_link><child_model>crate_4</child_model>" + ok_topics,
       JointStatus::kInvalid, "crate_4", "'child_link' is required"},
      {"broken XML", vemo, "<parent_link>tool0</child_model>", JointStatus::kInvalid, "",
       "does not parse"},
  };
  for (const auto& c : cases) {
    // True for the invalid rows as well: the service only accepts the request, and the verdict on
    // its content appears later in the joint's status and error.
    ASSERT_TRUE(probe_.addSystem(c.entity, c.innerxml).data) << c.what;
  }
  // Not a joint plugin: recorded and answered, but nothing is loaded.
  ASSERT_TRUE(probe_.addSystem(vemo, "<x/>", 5000, "gz::sim::systems::Other", "other").data);

  ASSERT_TRUE(client_.waitUntil([&](const Snapshot& s) { return s.joints.size() == cases.size(); },
                                std::chrono::seconds(10)));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A weld may come after the joint is listed, so those rows wait for it; the others are read as
    // they stand.
    const JointInfo joint = c.status == JointStatus::kWelded ? weldedJoint(i) : client_.joints()[i];
    EXPECT_EQ(joint.status, c.status) << c.what << ": " << joint.error;
    EXPECT_EQ(joint.child_model, c.child_model) << c.what;
    EXPECT_NE(joint.error.find(c.error_part), std::string::npos) << c.what << ": " << joint.error;
    // The id is kept even if no entity has it. 4000000000 fits 32 unsigned bits but exceeds the
    // signed limit of 2147483647, so a signed conversion on the way would show here.
    EXPECT_EQ(joint.entity_id, c.entity) << c.what;
  }

  const auto requests = client_.requests();
  ASSERT_EQ(requests.size(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    // The log holds the text as sent, with its blanks and &lt; intact, whereas child_model above
    // is the parsed value.
    EXPECT_EQ(requests[i].innerxml, cases[i].innerxml);
    EXPECT_EQ(requests[i].entity_type, "MODEL");
    EXPECT_TRUE(requests[i].accepted);
  }
  EXPECT_EQ(requests.back().name, "gz::sim::systems::Other");
  EXPECT_EQ(requests.back().filename, "other");
}

TEST_F(JointTest, TopicsAreRewrittenAsTheTransportDoes) {
  startWorld();
  const std::string xml =
      "<parent_link>tool0</parent_link><child_model>crate_1</child_model>"
      "<child_link>body</child_link><attach_topic>/sim/a b//c@d~e:=f/attach</attach_topic>"
      "<detach_topic>/sim/x y/detach</detach_topic>";
  ASSERT_TRUE(probe_.addSystem(modelId("vemo"), xml).data);
  const JointInfo joint = weldedJoint(0);
  // The blank becomes an underscore, while "//", "@", "~" and ":=" are dropped: "a b//c@d~e:=f"
  // turns into "a_bcdef", with no slash left between b and c.
  EXPECT_EQ(joint.attach_topic, "/sim/a_bcdef/attach");
  EXPECT_EQ(joint.detach_topic, "/sim/x_y/detach");
  // No output topic given: the holder's default.
  EXPECT_EQ(joint.output_topic, "/model/vemo/detachable_joint/state");

  probe_.watch(joint.output_topic);
  connectState(joint.output_topic);
  // Sent to the rewritten name, which shows that the joint really listens there and does not
  // merely report it.
  deliver("/sim/x_y/detach", [](const Snapshot& s) { return !s.joints[0].welded(); });
  EXPECT_EQ(nextState(joint.output_topic, true), "detached");
}

}  // namespace
}  // namespace world_standin::test
