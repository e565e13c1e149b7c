/*
 * Checks the switch that tells whether logins sync, as read from the server and kept in user
 * defaults. A refresh sends one request through a scripted transport; a readable answer is stored,
 * while any of the failures tried here keeps the last stored answer and logs why. The fixture runs
 * the coroutine on a manual loop, so no network or real time is involved. The last test covers how
 * addresses and size rejections are written.
 */
#include <gtest/gtest.h>

#include "passwords/vault/PasswordsSyncSwitch.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;

namespace {

// Members are built in the order they are declared, so the clock must stay above the loop, the
// defaults and lines above the switch, and the transport above the client that uses it.
struct SwitchFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  PasswordsSyncSwitch sw{*defaults, [this](const std::string& l) { lines.push_back(l); }};
  // Answers every request with `next`, keeping what was sent.
  struct Transport final : SyncTransport {
    SyncTransportResult next;
    std::vector<SyncTransportRequest> sent;
    platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t) override {
      sent.push_back(std::move(request));
      co_return next;
    }
  } transport;
  // These references let a test write "next = ..." and read "sent" without naming the transport.
  SyncTransportResult& next = transport.next;
  std::vector<SyncTransportRequest>& sent = transport.sent;
  SyncHTTP http{{{"https", "sync.example", std::nullopt}, "halvo/1", std::chrono::seconds(5)},
                transport,
                {syncSessionAtHand([] { return std::optional<std::string>("session"); }), {}}};

  // Drives the refresh to its end and returns its answer. If the coroutine were still waiting once
  // the loop is idle, the expectation fails and the helper returns false instead of reading an
  // empty optional.
  bool refresh() {
    std::optional<bool> out;
    platform::spawn(loop, sw.refresh(http), [&out](bool b) { out = b; });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(false);
  }
  static SyncTransportResult answer(int status, std::string body) {
    SyncTransportResult r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static SyncTransportResult json(const char* text) { return answer(200, text); }
  // A failure has no status or body; offline is passed separately from the code because the switch
  // words the two cases differently.
  static SyncTransportResult failed(std::int64_t code, bool offline) {
    SyncTransportResult r;
    r.kind = SyncTransportResult::Case::failed;
    r.code = code;
    r.offline = offline;
    return r;
  }
};

}  // namespace

// With nothing stored the switch counts as on, and a failed read must not turn that default into a
// stored value.
TEST_F(SwitchFixture, OfflineKeepsTheSwitchOn) {
  next = failed(-1009, true);
  EXPECT_TRUE(refresh());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "https://sync.example/v1/switches");
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Passwords: sync switch not read (offline); kept the last answer, logins sync on"});
  EXPECT_FALSE(defaults->object(PasswordsSyncSwitch::key));
}

// The log line marks a change: the second identical answer still returns off but adds no line.
TEST_F(SwitchFixture, AnOffAnswerIsStoredAndLoggedOnce) {
  defaults->set(PasswordsSyncSwitch::key, platform::PlistValue(true));
  next = json(R"({"switches":{"passwords_sync":false}})");
  EXPECT_FALSE(refresh());
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Passwords: sync switch off (passwords_sync off; logins wait on this Mac)"});
  // isOn reads the stored value, so the off answer lasts beyond the refresh that fetched it.
  EXPECT_FALSE(sw.isOn());
  EXPECT_FALSE(refresh());
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(SwitchFixture, AnswersThatDoNotRead) {
  struct Row {
    SyncTransportResult result;
    std::string reason;
  };
  // The value must be a JSON boolean inside "switches": the text "false" and a key at the top
  // level are both treated as missing. For HTTP errors the reason shows the code and detail when
  // the body has them.
  const std::vector<Row> rows = {
      {json(R"({"switches":{"passwords_sync":"false"}})"), "no passwords_sync in the answer"},
      {json(R"({"passwords_sync":true})"), "no passwords_sync in the answer"},
      {failed(-1001, false), "no answer (-1001)"},
      {answer(200, "[]"), "HTTP 200, not a JSON object"},
      {answer(502, "<html></html>"), "HTTP 502, no error code"},
      {answer(403, R"({"error":"forbidden","detail":"no"})"), "HTTP 403 forbidden (no)"},
  };
  // Off is stored first because the default is on; a failure that fell back to the default would
  // return true here.
  defaults->set(PasswordsSyncSwitch::key, platform::PlistValue(false));
  for (const auto& r : rows) {
    lines.clear();
    next = r.result;
    EXPECT_FALSE(refresh());
    EXPECT_EQ(lines, std::vector<std::string>{"Halvo Passwords: sync switch not read (" + r.reason +
                                              "); kept the last answer, logins sync off"});
  }
  // A stored value of another type is treated like none at all, so the switch reads as on.
  defaults->set(PasswordsSyncSwitch::key, platform::PlistValue(std::string("yes")));
  EXPECT_TRUE(sw.isOn());
}

TEST(SyncOrigin, URLsAndRejectionTexts) {
  // An IPv6 host needs brackets, or its colons would run into the port.
  EXPECT_EQ((SyncOrigin{"https", "::1", 8443}).url(), "https://[::1]:8443");
  // Without a host there is no address to ask, so the result is empty rather than a broken URL.
  EXPECT_EQ(PasswordsSyncSwitch::switchesURL({"https", "", std::nullopt}), std::nullopt);
  SyncTransportRejection r;
  r.kind = SyncTransportRejection::Case::responseTooLarge;
  r.limit = 10;
  r.received = 11;
  EXPECT_EQ(r.description(), "response_too_large: limit 10 bytes, received over 11");
  // Once a declared size is known it replaces the received count in the text.
  r.declared = 20;
  EXPECT_EQ(r.description(), "response_too_large: limit 10 bytes, declared 20");
}
