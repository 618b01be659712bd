// The scene a world serves: models, links and nested models in file order,
// with unique entity ids.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "world_fixture.hpp"

namespace world_standin::test {
namespace {

std::vector<std::string> names(const google::protobuf::RepeatedPtrField<gz::msgs::Model>& models) {
  std::vector<std::string> out;
  for (const auto& m : models) out.push_back(m.name());
  return out;
}

std::vector<std::string> linkNames(const gz::msgs::Model& model) {
  std::vector<std::string> out;
  for (const auto& l : model.link()) out.push_back(l.name());
  return out;
}

// Every id of the reply in walk order (model, its links, its nested models).
void collectIds(const gz::msgs::Model& model, std::vector<uint64_t>& ids) {
  ids.push_back(model.id());
  for (const auto& link : model.link()) ids.push_back(link.id());
  for (const auto& nested : model.model()) collectIds(nested, ids);
}

std::vector<uint64_t> allIds(const gz::msgs::Scene& scene) {
  std::vector<uint64_t> ids;
  for (const auto& model : scene.model()) collectIds(model, ids);
  return ids;
}

using SceneTest = WorldTest;

TEST_F(SceneTest, ListsModelsLinksAndNestedModelsInFileOrder) {
  startWorld();
  gz::msgs::Scene scene;
  const Answer answer = probe_.scene(scene);
  ASSERT_TRUE(answer.answered && answer.result);

  EXPECT_EQ(scene.name(), "bag_sorting");
  EXPECT_EQ(names(scene.model()),
            (std::vector<std::string>{"vemo", "crate_1", "crate_2", "crate_3", "crate_4", "crate_5",
                                      "shelf", "marker", "ground_plane", "table"}));
  EXPECT_EQ(linkNames(scene.model(0)),
            (std::vector<std::string>{"base_link", "shoulder", "tool0"}));
  EXPECT_EQ(linkNames(scene.model(3)), std::vector<std::string>{"body"});

  const gz::msgs::Model& shelf = scene.model(6);
  EXPECT_EQ(linkNames(shelf), std::vector<std::string>{"frame"});
  ASSERT_EQ(names(shelf.model()), std::vector<std::string>{"bin_a"});
  EXPECT_EQ(linkNames(shelf.model(0)), std::vector<std::string>{"tray"});
  ASSERT_EQ(names(shelf.model(0).model()), std::vector<std::string>{"lid"});
  EXPECT_EQ(linkNames(shelf.model(0).model(0)), std::vector<std::string>{"panel"});
  EXPECT_EQ(scene.model(7).link_size(), 0);
  EXPECT_EQ(linkNames(scene.model(8)), std::vector<std::string>{"link"});
  EXPECT_EQ(linkNames(scene.model(9)), std::vector<std::string>{"top"});

  // Ids follow load order, one per entity, after the world's own id.
  const std::vector<uint64_t> ids = allIds(scene);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), 2u);
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1) << i;
}

TEST_F(SceneTest, HighFirstIdAndGeneratedModels) {
  // Ids above 2^31 must survive the trip as unsigned values.
  const uint64_t first = 4294967000u;
  startWorld({"--first-id", std::to_string(first), "--extra-models", "3", "--extra-links", "2"});
  gz::msgs::Scene scene;
  ASSERT_TRUE(probe_.scene(scene).answered);

  ASSERT_EQ(scene.model_size(), 13);
  for (int i = 0; i < 3; ++i) {
    const gz::msgs::Model& model = scene.model(10 + i);
    EXPECT_EQ(model.name(), "gen_" + std::to_string(i + 1));
    EXPECT_EQ(linkNames(model), (std::vector<std::string>{"link_1", "link_2"}));
  }
  const std::vector<uint64_t> ids = allIds(scene);
  EXPECT_EQ(ids.front(), first + 1);
  EXPECT_EQ(std::set<uint64_t>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_EQ(ids.back(), first + ids.size());
  EXPECT_LE(ids.back(), 4294967295u);
}

}  // namespace
}  // namespace world_standin::test
