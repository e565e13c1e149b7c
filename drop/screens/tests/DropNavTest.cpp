// Routes of the Drop tab: which are the same, their hashes, the bands the panes publish,
// and that writing the current value tells no one.
#include <gtest/gtest.h>

#include <unordered_set>

#include "drop/screens/DropNav.hpp"

namespace halvo {
namespace {

using R = DropNav::Route;

// Two routes are equal when the case, the id and the friend card's flag agree, so `groupCard("g")`
// and `addPeopleTo("g")` differ despite the shared id. Cases without a payload compare by case
// alone.
TEST(DropNav, RoutesAreEqualByCaseIdAndTheFriendsWordsFlag) {
  struct Case {
    R a, b;
    bool equal;
  };
  const Case cases[] = {
      {R::home, R::home, true},
      {R::home, R::add, false},
      {R::friendCard("f1", false), R::friendCard("f1", false), true},
      {R::friendCard("f1", false), R::friendCard("f1", true), false},
      {R::friendCard("f1", false), R::friendCard("f2", false), false},
      {R::requestCard("x"), R::requestCard("x"), true},
      {R::requestCard("x"), R::inviteCard("x"), false},
      {R::groupCard("g"), R::addPeopleTo("g"), false},
      {R::groupCard("g"), R::groupCard("h"), false},
      // A payload-free case ignores stray fields.
      {R{R::Case::rename, "junk", true}, R::rename, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dropRouteHash(c.a));
    EXPECT_EQ(c.a == c.b, c.equal);
    // Equal routes must hash alike or a set would hold both. Unequal ones may collide, so their
    // hashes are not compared.
    if (c.equal) {
      EXPECT_EQ(std::hash<R>{}(c.a), std::hash<R>{}(c.b));
    }
  }
  const std::unordered_set<R> set{R::home,           R::add,           R::newGroup,          R::rename,
                                  R::groupCard("g"), R::addPeopleTo("g"), R::friendCard("f", false),
                                  R::friendCard("f", true)};
  EXPECT_EQ(set.size(), 8u);
}

TEST(DropNav, WritingTheSameValueNotifiesNoOne) {
  DropNav nav;
  int changes = 0;
  std::vector<platform::Tracking> keep;
  const auto watch = [&] {
    // A tracking reports one change and is then spent, so `watch` is called again after each
    // counted change. Were the first still live, the later move to the flagged friend card would
    // count twice and give 3, not 2.
    keep.push_back(platform::track([&] { (void)nav.route.get(); (void)nav.picked.get(); }, [&] { ++changes; }));
  };
  watch();
  nav.goHome();
  nav.route.set(R::home);
  EXPECT_EQ(changes, 0);
  nav.route.set(R::friendCard("f", false));
  EXPECT_EQ(changes, 1);
  watch();
  nav.route.set(R::friendCard("f", false));
  EXPECT_EQ(changes, 1);
  nav.route.set(R::friendCard("f", true));
  EXPECT_EQ(changes, 2);
  watch();
  nav.picked.set(std::nullopt);
  EXPECT_EQ(changes, 2);
  // Only the route changes here, as `picked` is already empty, so the count rises by one.
  nav.goHome();
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace halvo
