#include <gtest/gtest.h>

#include "passwords/vault/PasswordsSyncSwitch.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;

namespace {

struct SwitchFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  PasswordsSyncSwitch sw{*defaults, [this](const std::string& l) { lines.push_back(l); }};
  SyncCallResult next;
  std::vector<SyncRequest> sent;
  SyncHTTP http{{{"https", "sync.example", std::nullopt}, "halvo/1", std::chrono::seconds(5)},
                [this](SyncRequest r, const SyncConfig&, const std::string&) { return answer(std::move(r)); },
                [] { return std::string("session"); }};

  platform::Task<SyncCallResult> answer(SyncRequest r) {
    sent.push_back(std::move(r));
    co_return next;
  }
  bool refresh() {
    std::optional<bool> out;
    platform::spawn(loop, sw.refresh(http), [&out](bool b) { out = b; });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(false);
  }
  static SyncCallResult json(const char* text) { return SyncCallResult::ok(*VaultJSON::parse(std::string_view(text))); }
};

}  // namespace

TEST_F(SwitchFixture, OfflineKeepsTheSwitchOn) {
  next = SyncCallResult::transport(-1009, true);
  EXPECT_TRUE(refresh());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "https://sync.example/v1/switches");
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Passwords: sync switch not read (offline); kept the last answer, logins sync on"});
  EXPECT_FALSE(defaults->object(PasswordsSyncSwitch::key));
}

TEST_F(SwitchFixture, AnOffAnswerIsStoredAndLoggedOnce) {
  defaults->set(PasswordsSyncSwitch::key, platform::PlistValue(true));
  next = json(R"({"switches":{"passwords_sync":false}})");
  EXPECT_FALSE(refresh());
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Passwords: sync switch off (passwords_sync off; logins wait on this Mac)"});
  EXPECT_FALSE(sw.isOn());
  EXPECT_FALSE(refresh());
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(SwitchFixture, AnswersThatDoNotRead) {
  struct Row {
    SyncCallResult result;
    std::string reason;
  };
  SyncCallResult refused;
  refused.kind = SyncCallResult::Case::refused;
  refused.server.status = 403;
  refused.server.rawCode = "forbidden";
  refused.server.body = *VaultJSON::parse(std::string_view(R"({"detail":"no"})"));
  const std::vector<Row> rows = {
      {json(R"({"switches":{"passwords_sync":"false"}})"), "no passwords_sync in the answer"},
      {json(R"({"passwords_sync":true})"), "no passwords_sync in the answer"},
      {SyncCallResult::transport(-1001, false), "no answer (-1001)"},
      {SyncCallResult::badResponse(502, "not a JSON object"), "HTTP 502, not a JSON object"},
      {refused, "HTTP 403 forbidden (no)"},
  };
  defaults->set(PasswordsSyncSwitch::key, platform::PlistValue(false));
  for (const auto& r : rows) {
    lines.clear();
    next = r.result;
    EXPECT_FALSE(refresh());
    EXPECT_EQ(lines, std::vector<std::string>{"Halvo Passwords: sync switch not read (" + r.reason +
                                              "); kept the last answer, logins sync off"});
  }
  defaults->set(PasswordsSyncSwitch::key, platform::PlistValue(std::string("yes")));
  EXPECT_TRUE(sw.isOn());
}

TEST(SyncOrigin, URLsAndRejectionTexts) {
  EXPECT_EQ((SyncOrigin{"https", "::1", 8443}).url(), "https://[::1]:8443");
  EXPECT_EQ(PasswordsSyncSwitch::switchesURL({"https", "", std::nullopt}), std::nullopt);
  SyncTransportRejection r;
  r.kind = SyncTransportRejection::Case::responseTooLarge;
  r.limit = 10;
  r.received = 11;
  EXPECT_EQ(r.description(), "response_too_large: limit 10 bytes, received over 11");
  r.declared = 20;
  EXPECT_EQ(r.description(), "response_too_large: limit 10 bytes, declared 20");
}
