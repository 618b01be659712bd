// Publishes bursts of one text on a state topic from a thread of its own, so
// that a burst neither stalls the step loop nor the transport's callbacks.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <gz/transport/Node.hh>

namespace world_standin {

class Flooder {
public:
  explicit Flooder(std::function<void(const std::string&)> log);
  ~Flooder();  // stops

  void push(std::string topic, std::string text, int count);
  void stop();

private:
  struct Burst {
    std::string topic;
    std::string text;
    int count;
  };

  bool stopping();
  void run();
  void publish(const Burst& burst);

  std::function<void(const std::string&)> log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Burst> bursts_;
  bool stopping_ = false;
  // Used by the flood thread only.
  gz::transport::Node node_;
  std::map<std::string, gz::transport::Node::Publisher> publishers_;
  std::thread thread_;
};

}  // namespace world_standin
