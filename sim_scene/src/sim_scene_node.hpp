// The sim_scene node: welds models to one another in a running Gazebo world
// on request, and releases them again.
#ifndef SIM_SCENE__SIM_SCENE_NODE_HPP_
#define SIM_SCENE__SIM_SCENE_NODE_HPP_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gz/msgs/stringmsg.pb.h>
#include <gz/transport/Node.hh>
#include <rclcpp/rclcpp.hpp>
#include <velmor_helper_msgs/srv/attach_model.hpp>
#include <velmor_helper_msgs/srv/detach_model.hpp>
#include <velmor_helper_msgs/srv/list_holds.hpp>

#include "announcer.hpp"
#include "joint_record.hpp"

namespace sim_scene {

/// One model of the world's scene reply.
struct SceneModel {
  std::uint32_t id = 0;
  std::string first_link;          ///< Empty when the model lists no link.
  std::vector<std::string> links;  ///< Every link's name, in the reply's order.
};

/// Model name to model, for the models of one scene reply.
using SceneModelMap = std::map<std::string, SceneModel>;

class SimSceneNode : public rclcpp::Node {
public:
  using AttachModel = velmor_helper_msgs::srv::AttachModel;
  using DetachModel = velmor_helper_msgs::srv::DetachModel;
  using ListHolds = velmor_helper_msgs::srv::ListHolds;

  /// The executable passes the defaults; a component container passes its own.
  explicit SimSceneNode(const rclcpp::NodeOptions& options = rclcpp::NodeOptions());
  ~SimSceneNode() override;

private:
  /// The last report on one state topic, and when the joint last said what.
  struct JointState {
    std::string text;
    std::uint64_t reports = 0;      ///< Reports received; seeding is none.
    std::uint64_t attached_at = 0;  ///< `reports` as of the latest "attached".
    std::uint64_t detached_at = 0;  ///< `reports` as of the latest "detached".
  };

  void onAttach(std::shared_ptr<AttachModel::Request> request,
                std::shared_ptr<AttachModel::Response> response);
  void onDetach(std::shared_ptr<DetachModel::Request> request,
                std::shared_ptr<DetachModel::Response> response);
  void onListHolds(std::shared_ptr<ListHolds::Request> request,
                   std::shared_ptr<ListHolds::Response> response);

  // Simulator link.
  bool querySceneModels(SceneModelMap& models);
  std::string jointTopicBase(const std::string& hold_name, const std::string& child) const;
  std::string jointStateTopic(const std::string& hold_name, const std::string& child) const;
  void watchState(const std::string& hold_name, const std::string& child);
  void onStateReport(const std::string& topic, const gz::msgs::StringMsg& report);
  void setJointState(const std::string& topic, const std::string& state);
  std::uint64_t reportsOn(const std::string& topic);
  bool waitForState(const std::string& topic, const std::function<bool(const JointState&)>& done);

  // Hold registry.
  std::optional<std::string> findOtherHoldName(const std::string& child,
                                               const std::string& hold_name) const;
  bool isHeld(const std::string& hold_name, const std::string& child) const;
  bool wasSpawned(const std::string& hold_name, const std::string& child) const;
  void recordHold(const std::string& hold_name, const std::string& child);
  std::vector<std::string> holdNamesOf(const std::string& child) const;
  void release(const std::string& hold_name, const std::string& child);
  JointRecord* findJoint(const std::string& hold_name, const std::string& child);

  // Joints.
  int nextGeneration(const std::string& hold_name, const std::string& child) const;
  std::string topicProblem(const std::string& hold_name, const std::string& child) const;
  void takeGenerationStep(const std::string& hold_name, const std::string& child);
  bool spawnJoint(const std::string& holder, std::uint32_t holder_id,
                  const std::string& parent_link, const std::string& child,
                  const std::string& child_link, const std::string& hold_name);
  void announceInBackground(const JointRecord& joint);
  bool reattach(const std::string& hold_name, const std::string& child, JointRecord& joint);
  bool settleLostLoad(const std::string& hold_name, const std::string& child);
  bool releaseForGood(const std::string& hold_name, const std::string& child, JointRecord& joint);
  bool worldServes(const JointRecord& joint);
  bool jointGone(const JointRecord& joint);
  bool awaitListener(CommandPublisher& publisher);
  void awaitReporter(const std::string& state_topic, JointRecord& joint);
  bool detachAndConfirm(const std::string& hold_name, const std::string& child, JointRecord& joint,
                        bool needs_fresh_report);
  bool releaseUnreported(const std::string& hold_name, const std::string& child,
                         JointRecord& joint);

  std::string world_;
  std::string robot_model_;
  std::map<std::string, std::set<std::string>> spawned_;
  std::map<std::string, std::set<std::string>> held_;
  std::map<std::string, int> generations_;
  std::set<std::string> watched_topics_;
  std::map<std::string, JointState> joint_states_;
  std::mutex state_mutex_;
  std::condition_variable state_changed_;
  gz::transport::Node gz_node_;
  /// The options of every command publisher's transport node.
  std::shared_ptr<const gz::transport::NodeOptions> command_options_;
  /// The latest joint of each pair that the world accepted, under the
  /// generation key.
  std::map<std::string, JointRecord> joints_;
  /// A joint whose load request went out but got no answer in time, under
  /// the generation key: the world may have loaded it all the same.
  std::map<std::string, JointRecord> lost_loads_;
  std::shared_ptr<rclcpp::Service<AttachModel>> attach_service_;
  std::shared_ptr<rclcpp::Service<DetachModel>> detach_service_;
  std::shared_ptr<rclcpp::Service<ListHolds>> list_holds_service_;
  // Last, so that it stops first.
  Announcer announcer_;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__SIM_SCENE_NODE_HPP_
