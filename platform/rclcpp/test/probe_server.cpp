// A node shaped like the ones this library serves: its main is init, make_shared, spin, reset,
// shutdown, return 0. Its ~/echo service answers Probe requests; text "transport:<topic>" makes
// the handler itself call a transport service (as a node calling a simulator does), text
// "sleep:<ms>" makes it take that long.
#include <ignition/msgs/stringmsg.pb.h>

#include <chrono>
#include <ignition/transport/Node.hh>
#include <iostream>
#include <memory>
#include <rclcpp/rclcpp.hpp>
#include <rclcpp_test_msgs/srv/probe.hpp>
#include <string>
#include <thread>

using rclcpp_test_msgs::srv::Probe;

class ProbeServer : public rclcpp::Node {
public:
  ProbeServer() : rclcpp::Node("probe_server") {
    greeting_ = declare_parameter<std::string>("greeting", "hello");
    echo_ = create_service<Probe>(
        "~/echo", [this](std::shared_ptr<Probe::Request> request,
                         std::shared_ptr<Probe::Response> response) { onEcho(request, response); });
    RCLCPP_INFO(get_logger(), "Serving %s/echo", get_fully_qualified_name());
  }

private:
  void onEcho(std::shared_ptr<Probe::Request> request, std::shared_ptr<Probe::Response> response) {
    const std::string& text = request->text;
    response->flag = !request->flag;
    if (text.rfind("transport:", 0) == 0) {
      ignition::msgs::StringMsg ask, answer;
      ask.set_data("ping");
      bool ok = false;
      response->flag = gz_node_.Request(text.substr(10), ask, 2000, answer, ok) && ok;
      response->text = answer.data();
    } else if (text.rfind("sleep:", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(text.substr(6))));
      response->text = text;
    } else {
      response->text = text + "|" + get_parameter("greeting").as_string();
    }
    response->number = request->number * 2;
    response->ratio = request->ratio / 2;
    response->words.assign(request->words.rbegin(), request->words.rend());
    response->items = request->items;
    response->items.push_back(request->item);
  }

  std::string greeting_;
  ignition::transport::Node gz_node_;
  rclcpp::Service<Probe>::SharedPtr echo_;
};

int main(int argc, char** argv) {
  rclcpp::init(argc, argv);
  std::shared_ptr<ProbeServer> node;
  try {
    node = std::make_shared<ProbeServer>();
  } catch (const std::exception& ex) {
    std::cerr << ex.what() << std::endl;
    return 1;
  }
  rclcpp::spin(node);
  node.reset();
  rclcpp::shutdown();
  return 0;
}
