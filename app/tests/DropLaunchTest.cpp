// Drop's main roads through the launched program, against the stand-in Drop service on
// loopback: this Mac (Ben's) was set up before the launch the way an earlier run leaves
// it (its keys and session in the keychain, its journal saying always save from Ada, a
// send to Ada sealed while offline). At the launch the live engine saves Ada's file into
// Downloads › Halvo Shared › ada with its receipts, resumes the send; a quit in the middle
// of the upload pauses it on the server within about a second, and the next launch
// finishes it from what the server holds. When the server takes the pause but never
// answers, the quit still ends the program after its one second of waiting. Going to
// sleep (logind's PrepareForSleep on a private system bus) pauses the upload before the
// sleep inhibitor goes, and waking resumes it to the end.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/xattr.h>

#include "desktop/Keychain.hpp"
#include "drop/disk/DropDisk.hpp"
#include "drop/engine/DropEngine.hpp"
#include "drop/tests/DropEngineFixture.hpp"
#include "platform/Paths.hpp"
#include "platform/WorkerPool.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/LogindStandIn.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"

namespace halvo {
namespace droptest {
// The contract suite comes with the fixture's header; the drop tests run it.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DropServiceContract);
}  // namespace droptest
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;
using Fault = test::DropStandIn::Fault;

class DropLaunch : public test::LaunchSuite {
 protected:
  const std::string ada = "pidAda0000000000000000";
  const std::string ben = "pidBen0000000000000000";
  const std::string service = Keychain::serviceFor("com.pelk27w.halvo");
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};

  fs::path support() const { return platform::Paths(home.path).applicationSupport(); }
  static std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::string logOf(LaunchedHalvo& halvo) { return halvo.standardError(); }
  enum class Road { arrivalOnly, sendResumes, pauseUnanswered, sleepsAndWakes };
  // A card below the notch: a dark body far wider than the resting island, the light
  // desktop on both sides (an all-dark screen is no card), reaching down past the notch.
  bool card() const {
    const auto [l, r] = edges();
    return r - l > 400 && l > 0 && r < desk->width() - 1 && desk->darkAt(l + 8, 60);
  }
  // Pixels of the card in one of the colours a drawn card has and a blank one lacks.
  int cardPixels(int y0, int y1, bool (*colour)(int, int, int)) const {
    const auto [l, r] = edges();
    return countIn(l, r, y0, y1, [&](unsigned rgb) { return colour(int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF); });
  }
  // The peer's red avatar at the top.
  bool avatar() const { return cardPixels(0, 40, [](int R, int G, int B) { return R > 180 && G < 110 && B < 140; }) > 20; }
  // The avatar, and a green check on the card's status line.
  bool avatarAndCheck() const {
    return avatar() && cardPixels(60, 119, [](int R, int G, int B) { return G > 160 && R < 120 && B < 140; }) > 20;
  }
  // Ada's photo as a warm thumbnail.
  bool photo() const { return cardPixels(40, 119, [](int R, int G, int B) { return R > 200 && G > 90 && G < 200 && B < 100; }) > 100; }
  // The saved arrival's card: avatar, photo, and the green check disc before "Saved to", all
  // read from one frame. The check is looked for only where it stands, at the head of the text
  // column (64 to 46 px left of the middle): the file's picture has green of its own (128 to
  // 112 px left of the middle), so a look across the whole card takes the arriving card for the
  // saved one whenever it is still on the screen, as while it shrinks away.
  bool arrivalCard() const {
    const int w = desk->width(), rows = 120, mid = w / 2;
    const std::vector<unsigned> frame = pixelsIn(0, 0, w, rows);
    if (frame.size() != std::size_t(w) * rows) return false;
    const auto at = [&](int x, int y) { return frame[std::size_t(y) * w + x]; };
    int l = mid, r = mid;
    while (l > 0 && DesktopDriver::dark(at(l - 1, 4))) --l;
    while (r < w - 1 && DesktopDriver::dark(at(r + 1, 4))) ++r;
    if (!(r - l > 400 && l > 0 && r < w - 1 && DesktopDriver::dark(at(l + 8, 60)))) return false;
    const auto count = [&](int x0, int x1, int y0, int y1, bool (*colour)(int, int, int)) {
      int n = 0;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const unsigned rgb = at(x, y);
          n += colour(int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF);
        }
      return n;
    };
    const bool redAvatar = count(l, r, 0, 40, [](int R, int G, int B) { return R > 180 && G < 110 && B < 140; }) > 20;
    const bool warmPhoto =
        count(l, r, 40, rows - 1, [](int R, int G, int B) { return R > 200 && G > 90 && G < 200 && B < 100; }) > 100;
    const bool checkDisc =
        count(mid - 72, mid - 38, 60, rows - 1, [](int R, int G, int B) { return G > 160 && R < 120 && B < 140; }) > 20;
    return redAvatar && warmPhoto && checkDisc;
  }
  // The arriving file's card: avatar and photo.
  bool comingInCard() const { return card() && avatar() && photo(); }
  // The send's card: avatar and "Encrypted on this Mac" with its check, and no photo (the
  // file sent is not Ada's photo).
  bool sendCard() const { return card() && avatarAndCheck() && !photo(); }
  void road(Road which);
};

// An arriving file waits on the notch while it comes in, saves itself with its receipts and
// leaves at once; the quit ends the program at once.
TEST_F(DropLaunch, AnArrivalSavesItselfWithItsReceipts) { road(Road::arrivalOnly); }

// With a send sealed while offline waiting in the journal, the launched engine saves the
// arrival, resumes the send, pauses it at the quit and finishes it at the next launch.
TEST_F(DropLaunch, ASendSealedOfflineResumesAcrossAQuit) { road(Road::sendResumes); }

// The server hears the pause and never answers: the quit gives up on it after a second.
TEST_F(DropLaunch, AQuitDuringASendEndsWithinASecondWhenThePauseGoesUnanswered) { road(Road::pauseUnanswered); }

// The Mac goes to sleep in the middle of the send: the pause reaches the server before the
// program lets logind go on; on waking the send goes on to the end.
TEST_F(DropLaunch, SleepPausesTheSendBeforeTheInhibitorGoesAndWakingResumesIt) { road(Road::sleepsAndWakes); }

void DropLaunch::road(Road which) {
  const bool withSend = which != Road::arrivalOnly;
  // The system bus of the sleep road: a private one with a logind stand-in on it.
  std::optional<platform::testing::PrivateBusDaemon> systemBus;
  std::optional<test::LogindStandIn> logind;
  if (which == Road::sleepsAndWakes) {
    systemBus.emplace();
    if (!systemBus->why().empty()) GTEST_SKIP() << systemBus->why();
    logind.emplace(systemBus->address());
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return logind->owned(); }, 10s)) << "the logind stand-in got no name";
  }
  test::DropStandIn drop;
  drop.addAccount({ada, "ada", 1234, "tokAda"});
  drop.addAccount({ben, "ben", 5678, "tokBen"});
  drop.acceptRequest(drop.addRequest(ada, ben));
  for (const auto& pid : {ada, ben}) drop.setMeExtras(pid, {{"capabilities", {{"friends", true}}}});

  // Ben's Mac as an earlier run left it, in the program's own keychain and journal.
  fs::create_directories(support());
  platform::FileKeychainStore keychain(support() / "keychain.json");
  ASSERT_EQ(keychain.write(service, "halvoAccountSession", platform::bytesOf(std::string("tokBen"))),
            platform::KeychainStatus::success);
  DropJournalFile journal(DropJournalFile::standardPath(support()), clock);
  droptest::InProcessTransport benTransport{drop, loop};
  droptest::ScriptedNetwork benNetwork;
  droptest::ScriptedHints hints;
  droptest::ScriptedClockwork clockwork;
  KeychainDropSecrets secrets{keychain, service};
  platform::WorkerPool offLoop{2};
  const fs::path picked = home.path / "notes.bin";
  std::string sent(9'000'000, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 131 + 17);
  std::ofstream(picked, std::ios::binary) << sent;
  std::string deviceId;
  {
    auto env = droptest::signedInHomeEnvironment(loop, offLoop, drop.origin(), benTransport, "tokBen", secrets, journal,
                                                 keychain, service);
    DropEngine before(std::move(env), benNetwork, &hints, &clockwork);
    ASSERT_TRUE(droptest::finish(loop, clock, before.refresh(), 5));
    ASSERT_TRUE(before.registered());
    deviceId = before.device()->idText();
    auto always = droptest::finish(loop, clock, before.setAlwaysSave(true, ada), 5);
    ASSERT_TRUE(always && *always);
    // The send was made while the Mac was offline: sealed and kept, nothing sent yet.
    if (withSend) {
      benNetwork.online = false;
      auto job = droptest::finish(loop, clock, before.send({picked}, DropRecipient::toFriend(ada)), 5);
      ASSERT_TRUE(job && *job);
      loop.runUntilIdle();
      ASSERT_EQ(before.journal().jobs.size(), 1u);
      ASSERT_EQ(before.journal().jobs[0].stage, DropJob::Stage::preparing);
    }
  }
  drop.setMeExtras(ben, {{"capabilities", {{"friends", true}}},
                         {"profile", {{"pid", ben}, {"name", "ben"}, {"tag", 5678}, {"receivingDeviceId", deviceId}}}});

  // Ada's Mac sends Ben a picture of two chunks before the launch.
  droptest::DropMacUnderTest adaMac(loop, drop, "tokAda");
  ASSERT_TRUE(droptest::finish(loop, clock, adaMac.engine->refresh(), 5));
  const std::string photo(9'000'000, 'p');
  const fs::path adaFile = adaMac.home.path() / "beach.jpg";
  std::ofstream(adaFile, std::ios::binary) << photo;
  auto arrival = droptest::finish(loop, clock, adaMac.engine->send({adaFile}, DropRecipient::toFriend(ben)), 5);
  ASSERT_TRUE(arrival && *arrival);
  const std::string arrivalId = **arrival;
  ASSERT_TRUE(loop.runUntil([&] { return drop.drop(arrivalId) && drop.drop(arrivalId)->state == "ready"; }, 20s));
  ASSERT_EQ(drop.drop(arrivalId)->chunkCount, 2);
  // Its second chunk is held until the file has been seen coming in.
  if (which == Road::arrivalOnly) drop.script("GET", "/v1/drops/" + arrivalId + "/chunks/1", Fault::hold());

  // Ben's upload is kept waiting by its storage, so the quit finds it under way.
  for (int i = 0; i < 2; ++i) drop.script("PUT", "/v1/drops/*", Fault::answerWith(503, R"({"error":"storage_unavailable"})"));
  std::map<std::string, std::string> environment{{"HALVO_DROP_ORIGIN", drop.url()}};
  if (systemBus) environment["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus->address();
  auto halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path, environment});
  const fs::path saved = platform::Paths(home.path).downloads() / "Halvo Shared" / "ada" / "beach.jpg";
  if (which == Road::arrivalOnly) {
    // Half in, the file is on the notch below the closed island, waiting there (pinned).
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return drop.heldCount() == 1 && card(); }, kLaunch))
        << "the arriving file did not show on the notch\n" << logOf(*halvo);
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return comingInCard(); }, kChange)) << "no card of the arriving file";
    // The card springs open about the notch's middle: centred once its width settles.
    const auto centred = [&] {
      const auto [l, r] = edges();
      return std::abs(l + r - (desk->width() - 1)) <= 3;
    };
    EXPECT_TRUE(DesktopDriver::waitFor(centred, kChange)) << "the card is not centred";
    desk->screenshot("drop-live-arrival-coming-in", 120);
    EXPECT_EQ(drop.heldCount(), 1u) << "the file stopped coming in before it was seen";
    drop.letHeldGo();
  }
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fs::exists(saved) && fs::file_size(saved) == photo.size(); }, 30s))
      << logOf(*halvo);
  EXPECT_EQ(readText(saved), photo);
  const auto receipt = [&](const std::string& kind) {
    auto d = drop.drop(arrivalId);
    return d && std::ranges::find(d->receipts, std::pair{ben, kind}) != d->receipts.end();
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return receipt("delivered") && receipt("saved"); }, 20s)) << logOf(*halvo);
  if (which == Road::arrivalOnly) {
    // Saved by itself once it was seen, it leaves at once: the card never turns into the
    // saved one, and the island is back at rest, still drawn.
    const test::IslandProbe island{*desk};
    bool savedLook = false;
    ASSERT_TRUE(DesktopDriver::waitFor(
        [&] {
          savedLook = savedLook || arrivalCard();
          return !card() && island.drawn();
        },
        kChange))
        << "the arriving file never left";
    EXPECT_FALSE(savedLook) << "the file that saved itself lingered as its saved card";
    desk->screenshot("drop-live-arrival-gone", 120);
  }
  // Its quarantine mark (set once it is in place, before "saved" is said), where the
  // volume keeps attributes.
  const ssize_t mark = ::getxattr(saved.c_str(), std::string(kDropQuarantineAttribute).c_str(), nullptr, 0);
  EXPECT_TRUE(mark > 0 || errno == ENOTSUP) << "no quarantine mark on the saved file";

  if (!withSend) {
    const auto quitAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(halvo->endWith(SIGTERM, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - quitAt, 4s);
    // It came onto the notch once, while it waited, and not again when it had saved itself.
    const std::string onTheNotch = "Halvo Drop: \u2039beach.jpg\u203A from \u2039ada#1234\u203A is on the notch (";
    EXPECT_NE(logOf(*halvo).find(onTheNotch + "waiting for Save)"), std::string::npos) << logOf(*halvo);
    EXPECT_EQ(logOf(*halvo).find(onTheNotch + "saved by itself)"), std::string::npos) << logOf(*halvo);
    return;
  }
  // The send resumed: created, its first chunk waiting on storage. Quit now.
  const std::string sendId = journal.load([](const std::string&) {}).jobs.front().dropId;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return drop.requestCount("/v1/drops/" + sendId + "/chunks/") >= 1; }, 20s))
      << logOf(*halvo);
  // The send shows as its card while it goes up.
  if (which == Road::sendResumes) {
    // Once the saved arrival has left, the send has the notch to itself (no side bubble).
    EXPECT_TRUE(DesktopDriver::waitFor(
        [&] {
          const auto [l, r] = edges();
          const auto bubble = [&](int x0, int x1) { return countIn(x0, x1, 4, 28, DesktopDriver::dark) > 50; };
          return sendCard() && !bubble(r + 4, r + 44) && !bubble(l - 44, l - 4);
        },
        kChange))
        << "the send's card did not show";
    desk->screenshot("drop-live-sending", 120);
  }
  if (which == Road::sleepsAndWakes) {
    // The engine holds a delay inhibitor from its start.
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return logind->inhibitorHeld(); }, kChange)) << logOf(*halvo);
    const std::string pause = "/v1/drops/" + sendId + "/pause";
    EXPECT_EQ(drop.requestCount(pause), 0u);
    logind->prepareForSleep(true);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return !logind->inhibitorHeld(); }, kChange))
        << "the inhibitor was never let go\n" << logOf(*halvo);
    // Let go only once the pause was on its way (within its one second).
    EXPECT_EQ(drop.requestCount(pause), 1u) << logOf(*halvo);
    EXPECT_NE(drop.drop(sendId)->state, "ready");
    logind->prepareForSleep(false);
    // Awake again: a new inhibitor, and the send goes on to the end.
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return logind->inhibitorHeld(); }, kChange)) << logOf(*halvo);
    EXPECT_GE(logind->inhibits(), 2);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return drop.drop(sendId) && drop.drop(sendId)->state == "ready"; }, 60s))
        << logOf(*halvo);
    EXPECT_EQ(drop.requestCount(pause), 1u);
    halvo->endWith(SIGTERM, 10s);
    EXPECT_EQ(journal.load([](const std::string&) {}).jobs.front().stage, DropJob::Stage::uploaded);
    return;
  }
  if (which == Road::pauseUnanswered) {
    drop.script("POST", "/v1/drops/" + sendId + "/pause", Fault::stall());
    const auto quitAt = std::chrono::steady_clock::now();
    auto ended = halvo->endWith(SIGTERM, 10s);
    const auto quitTook = std::chrono::steady_clock::now() - quitAt;
    ASSERT_TRUE(ended) << "the quit hung on the unanswered pause";
    // One second of waiting for the answer, plus the program's own teardown.
    EXPECT_GE(quitTook, 1s) << logOf(*halvo);
    EXPECT_LT(quitTook, test::launchCap(3s)) << logOf(*halvo);
    EXPECT_EQ(drop.requestCount("/v1/drops/" + sendId + "/pause"), 1u) << logOf(*halvo);
    EXPECT_NE(logOf(*halvo).find("Halvo Drop: quit before the server heard 1 upload paused (waited 1.0 s;"), std::string::npos)
        << logOf(*halvo);
    EXPECT_EQ(journal.load([](const std::string&) {}).jobs.front().stage, DropJob::Stage::uploading);
    return;
  }
  const auto quitAt = std::chrono::steady_clock::now();
  auto ended = halvo->endWith(SIGTERM, 10s);
  const auto quitTook = std::chrono::steady_clock::now() - quitAt;
  ASSERT_TRUE(ended);
  EXPECT_LT(quitTook, test::launchCap(4s));
  EXPECT_EQ(drop.requestCount("/v1/drops/" + sendId + "/pause"), 1u) << logOf(*halvo);
  EXPECT_NE(logOf(*halvo).find("Halvo Drop: 1 upload paused for the quit (they resume at the next launch)"), std::string::npos)
      << logOf(*halvo);

  // The next launch finishes it from what the server holds.
  halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path, environment});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return drop.drop(sendId) && drop.drop(sendId)->state == "ready"; }, 60s))
      << logOf(*halvo);
  EXPECT_EQ(drop.requestCount("/v1/drops/" + sendId + "/chunks/1"), 1u);
  halvo->endWith(SIGTERM, 10s);
  EXPECT_EQ(journal.load([](const std::string&) {}).jobs.front().stage, DropJob::Stage::uploaded);
  // A quit right after the server took the completion pauses nothing: the drop stays ready.
  EXPECT_EQ(drop.requestCount("/v1/drops/" + sendId + "/pause"), 1u) << logOf(*halvo);
  EXPECT_EQ(drop.drop(sendId)->state, "ready");
  // Ada's Mac opens what Ben sent, byte for byte.
  ASSERT_TRUE(droptest::finish(loop, clock, adaMac.engine->refresh(), 5));
  // The save may wait on work posted from other threads or on a timer of the test's clock:
  // wait for the one in real time, and move the other along a second at a time.
  std::optional<DropOutcome<fs::path>> got;
  platform::spawn(loop, adaMac.engine->save(sendId), [&](DropOutcome<fs::path> r) { got = std::move(r); });
  for (int i = 0; i < 30 && !got; ++i) {
    loop.runUntil([&] { return got.has_value(); }, 1s);
    if (!got) clock.advance(std::chrono::seconds(1));
  }
  std::string adaLog;
  for (const auto& l : adaMac.lines) adaLog += l + "\n";
  ASSERT_TRUE(got) << "Ada's Mac never finished saving what Ben sent (the drop is "
                   << drop.drop(sendId)->state << ")\n" << adaLog;
  ASSERT_TRUE(*got) << got->error().logText();
  EXPECT_TRUE(readText(**got) == sent);
}

}  // namespace
}  // namespace halvo
