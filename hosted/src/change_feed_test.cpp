#include "change_feed.h"

#include <gtest/gtest.h>

#include <string>

namespace hosted {
namespace {

std::string uuid(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

std::shared_ptr<const Subscription> subscriber(const std::string& role, int user) {
  auto s = std::make_shared<Subscription>();
  s->caller = Caller{role, {{"role", role}, {"sub", uuid(user)}, {"session_id", uuid(user + 1'000'000)}}};
  return s;
}

TEST(VisibilityGroups, OneCheckPerRoleAndPairedStoreWhateverTheNumberOfSessions) {
  std::vector<std::shared_ptr<const Subscription>> subscribers;
  std::map<std::string, std::string> paired;
  for (int i = 0; i < 2000; ++i) subscribers.push_back(subscriber("authenticated", i));  // paired with nothing
  for (int i = 2000; i < 2300; ++i) {
    subscribers.push_back(subscriber("authenticated", i));
    paired[uuid(i)] = i % 3 == 0 ? "store-a" : "store-b";
  }
  subscribers.push_back(subscriber("anon", 9000));
  subscribers.push_back(subscriber("service_role", 9001));

  // A table every session may read: one check per role and store.
  auto shared = visibility_groups(subscribers, paired, std::nullopt);
  ASSERT_EQ(shared.size(), 5u);
  EXPECT_EQ(shared[0].members.size(), 2000u);

  // A store's row: only its own sessions (and the service) are checked at all.
  auto own = visibility_groups(subscribers, paired, "store-a");
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].store, "store-a");
  EXPECT_EQ(own[0].members.size(), 100u);
  EXPECT_EQ(own[1].role, "service_role");
  EXPECT_EQ(visibility_groups(subscribers, paired, "").size(), 1u);  // a row without its store
}

}  // namespace
}  // namespace hosted
