// The lid as logind tells it, on an in-memory system bus: the first answer, a change
// announced with its value, one announced without it, and the fallbacks (no logind, an
// answer that is not a boolean) that must never read as closed.
#include "passwords/offer/PasswordsLidWatch.hpp"

#include <gtest/gtest.h>

#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using platform::DBusValue;

class PasswordsLidWatchTest : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus bus{loop};

  void serve(DBusValue value) {
    bus.setProperty(PasswordsLidWatch::kLogind, PasswordsLidWatch::kManagerPath, PasswordsLidWatch::kManager,
                    "LidClosed", std::move(value));
  }
  void announce(std::vector<std::pair<std::string, DBusValue>> changed, std::vector<DBusValue> invalidated = {}) {
    bus.deliver({.sender = PasswordsLidWatch::kLogind, .path = PasswordsLidWatch::kManagerPath,
                 .interface = "org.freedesktop.DBus.Properties", .member = "PropertiesChanged",
                 .args = {DBusValue(PasswordsLidWatch::kManager), DBusValue::dictionary(std::move(changed)),
                          DBusValue::array("s", std::move(invalidated))}});
    loop.runUntilIdle();
  }
  std::size_t gets() const {
    std::size_t n = 0;
    for (const auto& c : bus.calls()) n += c.member == "Get";
    return n;
  }
};

TEST_F(PasswordsLidWatchTest, FollowsLogindsAnswerAndItsChanges) {
  serve(DBusValue(true));
  PasswordsLidWatch lid(bus);
  EXPECT_FALSE(lid.lidClosed()) << "before logind answered the lid counts as open";
  loop.runUntilIdle();
  EXPECT_EQ(lid.known(), true);
  EXPECT_TRUE(lid.lidClosed());
  loop.runUntilIdle();

  // A change that carries its value is taken as it is.
  announce({{"LidClosed", DBusValue::variant(DBusValue(false))}});
  EXPECT_EQ(lid.known(), false);

  // A change announced without its value is read again.
  serve(DBusValue(true));
  const auto before = gets();
  announce({}, {DBusValue("LidClosed")});
  EXPECT_EQ(gets(), before + 1);
  EXPECT_EQ(lid.known(), true);

  // Another manager property changing asks nothing.
  announce({{"IdleHint", DBusValue::variant(DBusValue(true))}});
  EXPECT_EQ(gets(), before + 1);
  EXPECT_EQ(lid.known(), true);
}

TEST_F(PasswordsLidWatchTest, EachLookAsksAgainButNeverTwiceAtOnce) {
  serve(DBusValue(false));
  PasswordsLidWatch lid(bus);
  loop.runUntilIdle();
  EXPECT_EQ(gets(), 1u);
  serve(DBusValue(true));
  // Three looks while one ask is out: one more ask after it, no pile of calls.
  EXPECT_FALSE(lid.lidClosed());
  EXPECT_FALSE(lid.lidClosed());
  EXPECT_FALSE(lid.lidClosed());
  loop.runUntilIdle();
  EXPECT_EQ(gets(), 3u);
  EXPECT_TRUE(lid.lidClosed());
}

TEST_F(PasswordsLidWatchTest, WithoutAClearAnswerTheLidIsOpen) {
  {
    PasswordsLidWatch lid(bus);  // no logind on this bus
    loop.runUntilIdle();
    EXPECT_FALSE(lid.known());
    EXPECT_FALSE(lid.lidClosed());
  }
  serve(DBusValue("yes"));
  PasswordsLidWatch lid(bus);
  loop.runUntilIdle();
  EXPECT_FALSE(lid.lidClosed());
  loop.runUntilIdle();
  // A closed lid seen once stays closed when logind then cannot be reached.
  announce({{"LidClosed", DBusValue::variant(DBusValue(true))}});
  bus.disconnect();
  EXPECT_TRUE(lid.lidClosed());
  loop.runUntilIdle();
  EXPECT_TRUE(lid.lidClosed());
}

}  // namespace
}  // namespace halvo
