// Where the node's core writes its log lines; the ROS face sends them to
// the node's logger.
#ifndef SIM_SCENE__LOG_SINK_HPP_
#define SIM_SCENE__LOG_SINK_HPP_

#include <string>

namespace sim_scene {

class LogSink {
public:
  virtual ~LogSink() = default;
  virtual void info(const std::string& line) const = 0;
  virtual void warn(const std::string& line) const = 0;
  virtual void error(const std::string& line) const = 0;
};

}  // namespace sim_scene

#endif  // SIM_SCENE__LOG_SINK_HPP_
