/*
 * Checks store_of_topic against a table of topics and names the topic of each mismatch.
 */
#include "store_pairing.h"

#include <gtest/gtest.h>

namespace hosted {
namespace {

TEST(StoreOfTopic, NamesTheStoreOfAStoreTopicWhateverItsPrefixAndSuffix) {
  const std::string id = "5b1c0de0-0000-4000-8000-000000000001";
  // An empty id and nullopt are different results: "realtime:store:" has the whole store prefix
  // with nothing behind it, while "realtime:storefront" already differs where the colon should be.
  const struct {
    std::string topic;
    std::optional<std::string> store;
  } cases[] = {
      {"realtime:store:" + id + ":bus", id},
      {"store:" + id + ":bus", id},
      {"realtime:store:" + id, id},
      {"realtime:store:5B1C0DE0-0000-4000-8000-000000000001:bus", id},
      {"realtime:store::bus", ""},  // names no store: no pairing matches it
      {"realtime:store:", ""},
      {"realtime:storefront", std::nullopt},
      {"realtime:watch-orders", std::nullopt},
      {"renewal", std::nullopt},
      {"realtime:realtime:store:" + id, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(store_of_topic(c.topic), c.store) << c.topic;
}

}  // namespace
}  // namespace hosted
