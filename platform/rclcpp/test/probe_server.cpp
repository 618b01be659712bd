// A node shaped like the ones this library serves: its main is init, make_shared, spin, reset,
// shutdown, return 0. Its ~/echo service answers Probe requests; text "transport:<topic>" makes
// the handler itself call a transport service (as a node calling a simulator does), text
// "sleep:<ms>" makes it take that long. Its ~/deferred service answers later, from threads of its
// own: text "later:<ms>" after that time, "hold:<n>" once it holds n requests (all at once, in
// reverse order, from four threads), "never" not at all. The transport service
// /probe_stall<node name> holds the process's transport thread for the milliseconds asked, as a
// process busy connecting its subscriptions does.
#include <ignition/msgs/stringmsg.pb.h>

#include <chrono>
#include <ignition/transport/Node.hh>
#include <iostream>
#include <memory>
#include <rclcpp/rclcpp.hpp>
#include <rclcpp_test_msgs/srv/probe.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using rclcpp_test_msgs::srv::Probe;

// Holds every test's requests in flight at once (at most 100), as a server that takes bursts
// must: beyond its depth, requests its executor has not taken yet are lost.
constexpr size_t kDepth = 128;

class ProbeServer : public rclcpp::Node {
public:
  ProbeServer() : rclcpp::Node("probe_server") {
    greeting_ = declare_parameter<std::string>("greeting", "hello");
    echo_ = create_service<Probe>(
        "~/echo",
        [this](std::shared_ptr<Probe::Request> request, std::shared_ptr<Probe::Response> response) {
          onEcho(request, response);
        },
        rclcpp::ServicesQoS().keep_last(kDepth));
    deferred_ = create_service<Probe>(
        "~/deferred",
        [this](std::shared_ptr<rmw_request_id_t> id, std::shared_ptr<Probe::Request> request) {
          onDeferred(std::move(id), std::move(request));
        },
        rclcpp::ServicesQoS().keep_last(kDepth));
    std::function<bool(const ignition::msgs::StringMsg&, ignition::msgs::StringMsg&)> stall =
        [](const ignition::msgs::StringMsg& ms, ignition::msgs::StringMsg& reply) {
          std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(ms.data())));
          reply.set_data("stalled");
          return true;
        };
    gz_node_.Advertise(std::string("/probe_stall") + get_fully_qualified_name(), stall);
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
    fill(*request, *response);
  }

  static void fill(const Probe::Request& request, Probe::Response& response) {
    response.number = request.number * 2;
    response.ratio = request.ratio / 2;
    response.words.assign(request.words.rbegin(), request.words.rend());
    response.items = request.items;
    response.items.push_back(request.item);
  }

  using Held = std::pair<std::shared_ptr<rmw_request_id_t>, std::shared_ptr<Probe::Request>>;

  static void answer(const rclcpp::Service<Probe>::SharedPtr& service, const Held& held) {
    Probe::Response response;
    response.text = held.second->text;
    fill(*held.second, response);
    service->send_response(*held.first, response);
  }

  void onDeferred(std::shared_ptr<rmw_request_id_t> id, std::shared_ptr<Probe::Request> request) {
    const std::string& text = request->text;
    Held held{std::move(id), std::move(request)};
    if (text.rfind("later:", 0) == 0) {
      const auto delay = std::chrono::milliseconds(std::stoi(text.substr(6)));
      std::thread([service = deferred_, held, delay] {
        std::this_thread::sleep_for(delay);
        answer(service, held);
      }).detach();
    } else if (text.rfind("hold:", 0) == 0) {
      held_.push_back(std::move(held));
      if (held_.size() < std::stoul(text.substr(5))) return;
      auto all = std::make_shared<std::vector<Held>>(std::move(held_));
      held_.clear();
      for (size_t first = 0; first < 4; ++first) {
        std::thread([service = deferred_, all, first] {
          for (size_t i = first; i < all->size(); i += 4)
            answer(service, (*all)[all->size() - 1 - i]);
        }).detach();
      }
    }
  }

  std::string greeting_;
  ignition::transport::Node gz_node_;
  rclcpp::Service<Probe>::SharedPtr echo_;
  rclcpp::Service<Probe>::SharedPtr deferred_;
  std::vector<Held> held_;  // on the executor only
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
