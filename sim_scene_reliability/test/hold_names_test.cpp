// Hold names that the transport takes but that are awkward to carry through
// XML and topics: a hold made under any of them must be releasable, with the
// world letting go too.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <sim_scene_testing/scene_fixture.hpp>

namespace sim_scene_testing {
namespace {

using Strings = std::vector<std::string>;

struct HoldNameCase {
  std::string name;
  std::string hold;
};

// Failures name the case, not its bytes.
void PrintTo(const HoldNameCase& c, std::ostream* out) {
  *out << c.name;
}

class AwkwardHoldName : public SceneFixture, public ::testing::WithParamInterface<HoldNameCase> {};

TEST_P(AwkwardHoldName, WeldsAndReleases) {
  const std::string& hold = GetParam().hold;
  start();
  const auto attached = attach("crate_1", "", "", hold);
  ASSERT_TRUE(attached.success) << attached.message;
  EXPECT_EQ(attached.message, "'crate_1' welded to vemo/base_link as '" + hold + "'");
  expectWorldWelds({"crate_1"});

  const auto released = detach("crate_1", hold);
  EXPECT_TRUE(released.success) << released.message;
  EXPECT_EQ(released.released, Strings{hold});
  expectWorldWelds({});
}

INSTANTIATE_TEST_SUITE_P(
    Table, AwkwardHoldName,
    ::testing::Values(HoldNameCase{"XmlSpecials", "grip<&>\"'"},
                      HoldNameCase{"NonAscii", "greifer_\xc3\xbc"},
                      HoldNameCase{"Slashes", "left/inner/tip"}, HoldNameCase{"Tab", "tab\thold"},
                      HoldNameCase{"LineBreak", "line\nhold"},
                      HoldNameCase{"CarriageReturn", "cr\rhold"},
                      HoldNameCase{"CarriageReturnLineBreak", "crlf\r\nhold"},
                      HoldNameCase{"FortyThousandBytes", std::string(40000, 'h')}),
    [](const ::testing::TestParamInfo<HoldNameCase>& info) { return info.param.name; });

}  // namespace
}  // namespace sim_scene_testing
