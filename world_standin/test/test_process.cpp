// The world as a process: its exit status on bad input, on signals and on a
// stop request.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "world_process.hpp"

namespace world_standin::test {
namespace {

std::string tempFile(const std::string& name, const std::string& content) {
  const std::string path = testing::TempDir() + name + "_" + std::to_string(getpid()) + ".sdf";
  std::ofstream(path) << content;
  return path;
}

TEST(ProcessTest, UnloadableWorldFileEndsWithAnErrorNamingIt) {
  const std::vector<std::string> files = {
      "/nonexistent/dir/world.sdf",
      tempFile("truncated", "<sdf version='1.8'><world name='w'><model name='a'>"),
      tempFile("no_world", "<sdf version='1.8'><model name='a'><link name='l'/></model></sdf>"),
  };
  for (const auto& file : files) {
    WorldProcess world({"--world", file});
    EXPECT_EQ(world.wait(std::chrono::seconds(20)), 1) << file;
    const std::string output = world.output();
    EXPECT_NE(output.find("world_standin: "), std::string::npos) << output;
    EXPECT_NE(output.find("'" + file + "'"), std::string::npos) << output;
    EXPECT_EQ(output.find(" ready: "), std::string::npos) << output;
  }
  for (size_t i = 1; i < files.size(); ++i) std::remove(files[i].c_str());
}

TEST(ProcessTest, BadCommandLineEndsWithStatusTwo) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus", "1"},
                                               {"--rate", "0"},
                                               {"--first-id", "0"},
                                               {"--first-id", "4294967296"},
                                               {"--scene-mode", "loud"},
                                               {"--joint-mode", "confirm-at:0"},
                                               {"--reset-mode", "sometimes"},
                                               {"--world"}}) {
    WorldProcess world(args);
    EXPECT_EQ(world.wait(std::chrono::seconds(20)), 2) << args[0] << " " << world.output();
  }
}

TEST(ProcessTest, IdsThatRunOutAreAnError) {
  WorldProcess world({"--world", WORLD_FILE, "--first-id", "4294967290"});
  EXPECT_EQ(world.wait(std::chrono::seconds(20)), 1) << world.output();
  EXPECT_NE(world.output().find("ids"), std::string::npos) << world.output();
}

// The transport's threads can crash a process at static destruction, so the
// exit status is checked over several runs.
TEST(ProcessTest, SignalsEndTheProcessWithStatusZero) {
  for (int run = 0; run < 6; ++run) {
    const int signal = run % 2 == 0 ? SIGTERM : SIGINT;
    WorldProcess world({"--world", WORLD_FILE});
    ASSERT_TRUE(world.waitReady()) << world.output();
    EXPECT_EQ(world.terminate(signal, std::chrono::seconds(20)), 0) << "run " << run << "\n"
                                                                    << world.output();
  }
}

}  // namespace
}  // namespace world_standin::test
