// Sending on the manual clock against the stand-in in-process: a pick becomes a job, its
// drop is created once from a stored request with one wrap per verified Mac of the
// recipient, its chunks go up in order and it completes; the friend's Mac saves the same
// bytes and its receipts come back. The waits and refusals on the way, links, cancel and
// unsend, a relaunch in the middle, and the pauses before sleep and at quit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <thread>

#include "drop/model/DropTexts.hpp"

#include "drop/crypto/DropChunks.hpp"
#include "drop/crypto/DropKeys.hpp"
#include "drop/engine/DropEngine.hpp"
#include "drop/engine/DropEngineText.hpp"
#include "drop/engine/DropMime.hpp"
#include "drop/tests/DropEngineFixture.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using droptest::DropEngineFixture;
using droptest::DropMacUnderTest;
using Fault = test::DropStandIn::Fault;
using Stage = DropJob::Stage;
using json = nlohmann::json;

struct DropEngineSend : DropEngineFixture {
  const std::string ada = "pidAda0000000000000000";
  const std::string ben = "pidBen0000000000000000";
  std::unique_ptr<DropMacUnderTest> adaMac, benMac, benMac2;
  std::vector<DropEvent> adaEvents;
  platform::Subscription adaWatch;

  DropEngineSend() {
    service.addAccount({ada, "ada", 1234, "tokAda"});
    service.addAccount({ben, "ben", 5678, "tokBen"});
    service.acceptRequest(service.addRequest(ada, ben));
    service.setMeExtras(ben, {{"capabilities", {{"friends", true}}}});
    adaMac = std::make_unique<DropMacUnderTest>(loop, service, "tokAda");
    benMac = std::make_unique<DropMacUnderTest>(loop, service, "tokBen");
    for (auto* mac : {adaMac.get(), benMac.get()}) EXPECT_TRUE(run(mac->engine->refresh()));
    watchAda();
  }
  void watchAda() {
    adaWatch = adaMac->engine->events().connect([this](const DropEvent& e) { adaEvents.push_back(e); });
  }
  void addBensSecondMac() {
    benMac2 = std::make_unique<DropMacUnderTest>(loop, service, "tokBen");
    EXPECT_TRUE(run(benMac2->engine->refresh()));
    EXPECT_TRUE(run(benMac->engine->refresh()));
    EXPECT_TRUE(run(adaMac->engine->refresh()));
  }
  DropEngine& engine() { return *adaMac->engine; }
  // Ben's Mac saves the drop; its transfer runs on a worker, so the loop waits for it.
  std::optional<DropOutcome<fs::path>> saveOnBen(const std::string& id) {
    std::optional<DropOutcome<fs::path>> out;
    platform::spawn(loop, benMac->engine->save(id), [&out](DropOutcome<fs::path> r) { out = std::move(r); });
    loop.runUntil([&] { return out.has_value(); }, std::chrono::seconds(30));
    return out;
  }

  static std::string randomContent(std::size_t size, unsigned seed) {
    std::string content(size, '\0');
    std::mt19937 random(seed);
    for (char& c : content) c = static_cast<char>(random());
    return content;
  }
  fs::path file(const std::string& name, const std::string& content) {
    const fs::path path = adaMac->home.path() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string sendOrFail(DropPaths files, DropRecipient to = DropRecipient{}) {
    if (to.id.empty()) to = DropRecipient::toFriend(ben);
    auto sent = run(engine().send(std::move(files), to));
    EXPECT_TRUE(sent && *sent) << (sent && !*sent ? sent->error().logText() : "no answer");
    return sent && *sent ? **sent : std::string();
  }
  const DropJob* job(const std::string& id) { return const_cast<DropJournal&>(engine().journal()).job(id); }
  Stage stageOf(const std::string& id) {
    const DropJob* j = job(id);
    return j ? j->stage : Stage::failed;
  }
  bool ends(const std::string& id, Stage stage, int seconds = 120) {
    return drive([&] { return stageOf(id) == stage && !engine().running(id); }, seconds);
  }
  std::vector<test::DropStandIn::Request> calls(const std::string& method, const std::string& prefix) const {
    std::vector<test::DropStandIn::Request> out;
    // A path ending in "*" is a prefix; any other is the whole path.
    const bool isPrefix = prefix.ends_with("*");
    const std::string start = isPrefix ? prefix.substr(0, prefix.size() - 1) : prefix;
    for (const auto& r : service.requests())
      if (r.method == method && (isPrefix ? r.path.starts_with(start) : r.path == prefix)) out.push_back(r);
    return out;
  }
  bool keyKept(const std::string& id) {
    return static_cast<bool>(adaMac->keychain.read("halvo-test", std::string(kDropFileKeyPrefix) + id));
  }
  std::optional<DropTransfer> transfer(const std::string& id) {
    for (const auto& t : engine().transfers())
      if (t.id == id) return t;
    return std::nullopt;
  }
  std::optional<DropLink> link(const std::string& id) {
    for (const auto& l : engine().links())
      if (l.id == id) return l;
    return std::nullopt;
  }
  // The clock's seconds between the calls to one route after the first `from` of them
  // (those already made count as made now).
  std::vector<std::int64_t> gapsOf(const std::string& method, const std::string& prefix, std::size_t from,
                                   std::size_t want, int seconds) {
    std::vector<std::int64_t> at;
    std::size_t seen = from;
    const auto start = clock.wallNow();
    for (int i = 0; i <= seconds && at.size() < want; ++i) {
      loop.runUntilIdle();
      const std::size_t now = calls(method, prefix).size();
      for (; seen < now; ++seen)
        at.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow() - start).count());
      clock.advance(std::chrono::seconds(1));
    }
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
    return gaps;
  }
};

TEST_F(DropEngineSend, TwentyMegabytesToAFriendWithTwoMacs) {
  addBensSecondMac();
  const std::string content = randomContent(20'000'000, 7);
  const fs::path source = file("photo.raw", content);
  const std::string id = sendOrFail({source});
  ASSERT_EQ(id.size(), 22u);
  ASSERT_TRUE(transfer(id));
  ASSERT_TRUE(ends(id, Stage::uploaded));

  // The create body, byte for byte: sorted keys, one wrap per Mac of Ben's verified list.
  auto creates = calls("POST", "/v1/drops");
  ASSERT_EQ(creates.size(), 1u);
  const json body = json::parse(creates[0].body);
  ASSERT_EQ(body["wraps"].size(), 2u);
  std::string wraps;
  std::set<std::string> macs;
  for (const auto& w : body["wraps"]) {
    EXPECT_EQ(w["pid"], ben);
    macs.insert(w["deviceId"].get<std::string>());
    EXPECT_EQ(platform::base64URLDecode(w["wrap"].get<std::string>())->size(), 177u);
    wraps += std::string(wraps.empty() ? "" : ",") + R"({"deviceId":")" + w["deviceId"].get<std::string>() +
             R"(","pid":")" + ben + R"(","wrap":")" + w["wrap"].get<std::string>() + R"("})";
  }
  EXPECT_EQ(macs, (std::set<std::string>{benMac->engine->device()->idText(), benMac2->engine->device()->idText()}));
  const std::string meta = body["meta"];
  EXPECT_EQ(meta.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(creates[0].body, R"({"chunkBytes":8388636,"chunkCount":3,"dropId":")" + id + R"(","meta":")" + meta +
                                 R"(","size":20000084,"to":{"friends":[")" + ben + R"("]},"wraps":[)" + wraps + "]}");
  // Chunks 0-2 in order, each with its digest, then complete.
  auto puts = calls("PUT", "/v1/drops/" + id + "/chunks/*");
  ASSERT_EQ(puts.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(puts[i].path, "/v1/drops/" + id + "/chunks/" + std::to_string(i));
    EXPECT_EQ(puts[i].header("halvo-chunk-sha256"), platform::toHex(platform::sha256(platform::bytesOf(puts[i].body))));
  }
  EXPECT_EQ(calls("POST", "/v1/drops/" + id + "/complete").size(), 1u);
  EXPECT_FALSE(keyKept(id));  // a send's key goes once it is uploaded
  EXPECT_EQ(adaMac->count("Halvo Drop: \u2039photo.raw\u203A uploaded to \u2039ben#5678\u203A (" +
                          dropByteCountText(20'000'084) + " in 3 chunks)"),
            1u);
  EXPECT_EQ(transfer(id)->phase.kind, DropSendPhase::Case::uploaded);

  // Ben saves the same bytes; Ada's transfer then shows it delivered and saved.
  ASSERT_TRUE(run(benMac->engine->refresh()));
  auto saved = saveOnBen(id);
  ASSERT_TRUE(saved && *saved) << (saved && !*saved ? saved->error().logText() : "");
  EXPECT_EQ(read(**saved), content);
  ASSERT_TRUE(run(benMac->engine->refresh()));
  ASSERT_TRUE(run(engine().refresh()));
  const DropReceipts r = transfer(id)->phase.receipts;
  EXPECT_EQ(r.people, 1);
  EXPECT_EQ(r.delivered, 1);
  EXPECT_EQ(r.saved, 1);
  EXPECT_TRUE(r.lastSavedAt);
  // The events followed it: sending, uploaded, then the receipts.
  std::vector<DropSendPhase::Case> phases;
  for (const auto& e : adaEvents)
    if (const auto* t = std::get_if<DropTransfer>(&e.what); t && t->id == id)
      if (phases.empty() || phases.back() != t->phase.kind) phases.push_back(t->phase.kind);
  EXPECT_EQ(phases, (std::vector<DropSendPhase::Case>{DropSendPhase::Case::encrypting, DropSendPhase::Case::sending,
                                                      DropSendPhase::Case::uploaded}));
}

TEST_F(DropEngineSend, RefusedBeforeAnyJobIsMade) {
  const fs::path source = file("a.txt", "hello");
  struct SendCase {
    const char* what;
    DropPaths files;
    DropRecipient to;
    DropFailure::Case failure;
    std::string why;
  };
  const std::vector<SendCase> cases = {
      {"nothing picked", {}, DropRecipient::toFriend(ben), DropFailure::Case::cantRead, "no file was given"},
      {"a picked file gone", {source, adaMac->home.path() / "gone.txt"}, DropRecipient::toFriend(ben),
       DropFailure::Case::cantRead, "the file is not there anymore"},
      {"not a friend", {source}, DropRecipient::toFriend("pidNobody000000000000"), DropFailure::Case::notFriends, ""},
      {"no such group", {source}, DropRecipient::toGroup("grpNone00000000000000"), DropFailure::Case::notInGroup, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sent = run(engine().send(c.files, c.to));
    ASSERT_TRUE(sent);
    ASSERT_FALSE(*sent);
    EXPECT_EQ(sent->error().kind, c.failure);
    if (!c.why.empty()) {
      EXPECT_EQ(sent->error().text, c.why);
    }
  }
  EXPECT_TRUE(engine().journal().jobs.empty());
  EXPECT_TRUE(calls("POST", "/v1/drops").empty());
}

// Only a regular file is sent from where it lies: a named pipe picked alone goes to the
// preparation, which cannot pack it, and the send is refused without the pipe being read.
TEST_F(DropEngineSend, ANamedPipeIsRefusedWithoutBeingRead) {
  const fs::path pipe = adaMac->home.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A writer holds it open: a read of it would wait for good.
  const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(DropEngine::fileFor({pipe}).kind, DropFileKind::zip);
  auto sent = run(engine().send({pipe}, DropRecipient::toFriend(ben)));
  ::close(writer);
  ASSERT_TRUE(sent);
  ASSERT_FALSE(*sent);
  EXPECT_EQ(sent->error().kind, DropFailure::Case::cantRead);
  EXPECT_EQ(sent->error().text,
            "Prepare to Share stopped: could not read pipe: " + std::generic_category().message(ENOTSUP));
  EXPECT_TRUE(engine().journal().jobs.empty());
  EXPECT_TRUE(calls("POST", "/v1/drops").empty());
}

// An archiver that throws is told by the error's domain and numeric code, never its message.
TEST_F(DropEngineSend, AThrowingArchiverStopsThePreparationWithTheErrorsDomainAndCode) {
  struct ThrowCase {
    const char* what;
    std::function<void()> raise;
    std::string why;
  };
  const std::vector<ThrowCase> cases = {
      {"a system error", [] { throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "zip"); },
       "generic 28"},
      {"another error", [] { throw std::length_error("too long"); }, "std::length_error 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    adaMac->tweak = [&c](DropEngineEnvironment& env) {
      PrepareToShare::Doors doors = PrepareToShare::liveDoors();
      doors.archive = [&c](const fs::path&, const fs::path&, ShareCancel&) -> std::optional<std::string> {
        c.raise();
        return std::nullopt;
      };
      env.prepareDoors = doors;
    };
    adaMac->make();
    ASSERT_TRUE(run(adaMac->engine->refresh()));
    auto sent = run(engine().send({file("t/a.txt", "a"), file("t/b.txt", "b")}, DropRecipient::toFriend(ben)));
    ASSERT_TRUE(sent);
    ASSERT_FALSE(*sent);
    EXPECT_EQ(sent->error().kind, DropFailure::Case::cantRead);
    EXPECT_EQ(sent->error().text, "Prepare to Share stopped: zip failed: " + c.why);
  }
  adaMac->tweak = {};
}

TEST_F(DropEngineSend, AFolderOrThreeFilesGoAsOneZipFromTheOutbox) {
  service.script("PUT", "/v1/drops/*", Fault::answerWith(503, R"({"error":"storage_unavailable"})"));
  const fs::path folder = adaMac->home.path() / "Trip";
  file("Trip/a.txt", "alpha");
  file("Trip/b/c.txt", "gamma");
  fs::create_symlink("/etc/hostname", folder / "outside");
  const std::string id = sendOrFail({folder});
  const DropJob* j = job(id);
  ASSERT_TRUE(j);
  EXPECT_EQ(j->file.name, "Trip.zip");
  EXPECT_EQ(j->file.kind, DropFileKind::zip);
  EXPECT_TRUE(j->ownsSource);
  const fs::path zip = j->sourcePath;
  EXPECT_TRUE(zip.string().starts_with((adaMac->journalFile->path().parent_path() / "Outbox").string()));
  EXPECT_TRUE(fs::exists(zip));
  EXPECT_EQ(adaMac->count("Halvo Drop: \u2039Trip.zip\u203A is sent without 1 link pointing outside it (links are never "
                          "followed out of what was picked)"),
            1u);
  ASSERT_TRUE(ends(id, Stage::uploaded));
  EXPECT_FALSE(fs::exists(zip.parent_path()));  // removed after the upload

  const std::string three = sendOrFail({file("n/a.txt", "1"), file("n/b.txt", "22"), file("n/c.txt", "333")});
  ASSERT_TRUE(job(three));
  EXPECT_EQ(job(three)->file.name, "a and 2 more.zip");
  ASSERT_TRUE(ends(three, Stage::uploaded));
}

TEST_F(DropEngineSend, ASourceGrownByOneByteFailsAtTheNextChunk) {
  const std::string content = randomContent(9'000'000, 3);
  const fs::path source = file("big.bin", content);
  // The first chunk goes up; before the second, the file grows by one byte.
  service.script("PUT", "/v1/drops/*", Fault::answerWith(503, R"({"error":"storage_unavailable"})"));
  const std::string id = sendOrFail({source});
  ASSERT_TRUE(drive([&] { return calls("PUT", "/v1/drops/*").size() == 1; }));
  std::ofstream(source, std::ios::binary | std::ios::app) << 'x';
  ASSERT_TRUE(ends(id, Stage::failed));
  EXPECT_EQ(job(id)->failure, "it changed on disk while it was sending");
  EXPECT_EQ(transfer(id)->phase.kind, DropSendPhase::Case::failed);
  // Chunk 0, sealed before the change, is sent again; chunk 1 is never sent.
  EXPECT_EQ(calls("PUT", "/v1/drops/" + id + "/chunks/0").size(), 2u);
  EXPECT_TRUE(calls("PUT", "/v1/drops/" + id + "/chunks/1").empty());
}

// While a chunk is on the wire the next is sealed on the worker, and no more than the
// in-flight budget holds: two of 8 MiB, the one sent and the one ahead.
TEST_F(DropEngineSend, WhileAChunkIsOnTheWireTheNextIsSealedAndNoMore) {
  struct CountingWorker : platform::Executor {
    platform::Executor* to = nullptr;
    std::size_t posted = 0;
    void post(std::function<void()> work) override {
      ++posted;
      to->post(std::move(work));
    }
  } worker;
  worker.to = &loop;
  adaMac->tweak = [&worker](DropEngineEnvironment& env) { env.worker = &worker; };
  adaMac->make();
  ASSERT_TRUE(run(adaMac->engine->refresh()));
  const std::string content = randomContent(2 * 8'388'608 + 1000, 5);
  const fs::path source = file("three.bin", content);
  adaMac->transport.holdIf = [](const SyncTransportRequest& r) { return r.method == "PUT"; };
  const std::size_t before = worker.posted;
  const std::string id = sendOrFail({source});
  ASSERT_TRUE(drive([&] { return adaMac->transport.held() == 1; }));
  loop.runUntilIdle();
  EXPECT_EQ(worker.posted - before, 2u);  // chunk 0, and chunk 1 sealed ahead while 0 is held
  for (std::size_t sent = 1; sent <= 3; ++sent) {
    ASSERT_TRUE(drive([&] { return adaMac->transport.held() == 1; })) << sent;
    adaMac->transport.release();
    ASSERT_TRUE(drive([&] { return calls("PUT", "/v1/drops/" + id + "/chunks/*").size() >= sent; })) << sent;
  }
  adaMac->transport.holdIf = {};
  ASSERT_TRUE(ends(id, Stage::uploaded));
  EXPECT_EQ(worker.posted - before, 3u);
  ASSERT_TRUE(run(benMac->engine->refresh()));
  auto saved = saveOnBen(id);
  ASSERT_TRUE(saved && *saved);
  EXPECT_TRUE(read(**saved) == content);
  adaMac->engine.reset();
  adaMac->tweak = {};
}

TEST_F(DropEngineSend, PacingOfHoldOffsStorageAndCapacity) {
  // A lost create answer holds off 15, 30, 60 s; the same stored request each time.
  for (int i = 0; i < 3; ++i) service.script("POST", "/v1/drops", Fault::lose());
  const fs::path source = file("a.txt", "hello");
  const std::string id = sendOrFail({source});
  auto gaps = gapsOf("POST", "/v1/drops", 0, 4, 200);
  EXPECT_EQ(gaps, (std::vector<std::int64_t>{15, 30, 60}));
  ASSERT_TRUE(ends(id, Stage::uploaded));
  auto creates = calls("POST", "/v1/drops");
  ASSERT_EQ(creates.size(), 4u);
  for (const auto& c : creates) {
    EXPECT_EQ(c.body, creates[0].body);
    EXPECT_EQ(c.header("halvo-op"), creates[0].header("halvo-op"));
  }

  // Storage that does not answer: 5, 10, 20, 40, 60, 60 s, one line per chunk, and
  // storageDown once 300 s have passed, cleared by the next received chunk.
  for (int i = 0; i < 8; ++i) service.script("PUT", "/v1/drops/*", Fault::answerWith(503, R"({"error":"storage_unavailable"})"));
  const std::string slow = sendOrFail({file("b.txt", "world")});
  gaps = gapsOf("PUT", "/v1/drops/" + slow + "*", 0, 9, 600);
  EXPECT_EQ(gaps, (std::vector<std::int64_t>{5, 10, 20, 40, 60, 60, 60, 60}));
  EXPECT_EQ(adaMac->countStarting("Halvo Drop: chunk 0 of \u2039b.txt\u203A waiting (storage did not answer)"), 1u);
  EXPECT_EQ(adaMac->countStarting("Halvo Drop: " +
                                  DropFailure::storageDown({"b.txt", 5, DropFile::kindForName("b.txt")}, 0).logText()),
            1u);
  ASSERT_TRUE(ends(slow, Stage::uploaded));
  EXPECT_FALSE(engine().jobFailures().count(slow));

  // A paused capacity waits the server's retry-after within 30-900 s, 900 without one.
  struct Capacity {
    std::string body;
    std::int64_t wait;
  };
  for (const auto& c : std::vector<Capacity>{{R"({"error":"capacity_paused","retryAfter":10})", 30},
                                             {R"({"error":"capacity_paused","retryAfter":3600})", 900},
                                             {R"({"error":"capacity_paused"})", 900}}) {
    SCOPED_TRACE(c.body);
    service.script("PUT", "/v1/drops/*", Fault::answerWith(503, c.body));
    const std::string paused = sendOrFail({file("c.txt", c.body)});
    EXPECT_EQ(gapsOf("PUT", "/v1/drops/" + paused + "*", 0, 2, 1000), (std::vector<std::int64_t>{c.wait}));
    ASSERT_TRUE(ends(paused, Stage::uploaded));
  }
  EXPECT_EQ(adaMac->countStarting("Halvo Drop: chunk 0 of \u2039c.txt\u203A waiting (the server paused uploads for today)"),
            3u);  // once per drop
}

TEST_F(DropEngineSend, RefusalsOfTheCreateAndTheChunks) {
  // rate_limited waits its retry-after (60 s without one), then fails the job.
  service.script("POST", "/v1/drops", Fault::answerWith(429, R"({"error":"rate_limited","retryAfter":5})"));
  const std::string limited = sendOrFail({file("a.txt", "a")});
  const auto began = clock.wallNow();
  ASSERT_TRUE(ends(limited, Stage::failed));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow() - began).count(), 5);
  service.script("POST", "/v1/drops", Fault::answerWith(429, R"({"error":"rate_limited"})"));
  const std::string limited60 = sendOrFail({file("a2.txt", "a")});
  const auto began60 = clock.wallNow();
  ASSERT_TRUE(ends(limited60, Stage::failed));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow() - began60).count(), 60);

  // The third checksum mismatch of one chunk fails the job; two are re-sent.
  for (int i = 0; i < 3; ++i) service.script("PUT", "/v1/drops/*", Fault::answerWith(409, R"({"error":"checksum_mismatch"})"));
  const std::string mismatched = sendOrFail({file("b.txt", "b")});
  ASSERT_TRUE(ends(mismatched, Stage::failed));
  EXPECT_EQ(engine().jobFailures().at(mismatched).kind, DropFailure::Case::uploadRefused);
  EXPECT_EQ(adaMac->countStarting("Halvo Drop: chunk 0 of \u2039b.txt\u203A re-sent"), 3u);
  for (int i = 0; i < 2; ++i) service.script("PUT", "/v1/drops/*", Fault::answerWith(409, R"({"error":"checksum_mismatch"})"));
  const std::string twice = sendOrFail({file("b2.txt", "b")});
  ASSERT_TRUE(ends(twice, Stage::uploaded));

  // The third devices_changed gives macsUnconfirmed with the refusal's version.
  for (int i = 0; i < 3; ++i)
    service.script("POST", "/v1/drops",
                   Fault::answerWith(409, R"({"error":"devices_changed","pid":")" + ben + R"(","version":9})"));
  const std::string changed = sendOrFail({file("c.txt", "c")});
  ASSERT_TRUE(ends(changed, Stage::failed));
  EXPECT_EQ(engine().jobFailures().at(changed).kind, DropFailure::Case::macsUnconfirmed);
  EXPECT_EQ(engine().jobFailures().at(changed).other, 9);
  EXPECT_EQ(adaMac->countStarting("Halvo Drop: \u2039c.txt\u203A to \u2039ben#5678\u203A re-wrapping (their device list "
                                  "moved to version 9)"),
            3u);
  auto creates = calls("POST", "/v1/drops");
  // Each try after a change is a new request with a new operation id.
  EXPECT_NE(creates[creates.size() - 1].header("halvo-op"), creates[creates.size() - 2].header("halvo-op"));

  // drop_id_reused: a new id and key; the old key goes.
  service.script("POST", "/v1/drops", Fault::answerWith(409, R"({"error":"drop_id_reused"})"));
  const std::string reused = sendOrFail({file("d.txt", "d")});
  ASSERT_TRUE(drive([&] { return !job(reused) && engine().journal().jobs.front().stage == Stage::uploaded; }));
  const std::string fresh = engine().journal().jobs.front().dropId;
  EXPECT_NE(fresh, reused);
  EXPECT_FALSE(keyKept(reused));
  EXPECT_EQ(adaMac->count("Halvo Drop: drop id reused with other content (new id made)"), 1u);
  EXPECT_FALSE(transfer(reused));
  EXPECT_TRUE(transfer(fresh));
}

TEST_F(DropEngineSend, OfflineSendsWaitAndSayItOnce) {
  adaMac->network.online = false;
  const std::string id = sendOrFail({file("a.txt", "hello")});
  EXPECT_EQ(transfer(id)->phase.kind, DropSendPhase::Case::waitingOffline);
  drive([] { return false; }, 30);
  EXPECT_EQ(adaMac->countStarting("Halvo Drop: " +
                                  DropFailure::offline({"a.txt", 5, DropFile::kindForName("a.txt")}, "ben#5678").logText()),
            1u);
  EXPECT_TRUE(calls("POST", "/v1/drops").empty());
  adaMac->network.set(true);
  ASSERT_TRUE(ends(id, Stage::uploaded));
}

// A job waiting for the network is let go at once by a stop and by another account:
// a stopped engine started again resumes it, and the next account never runs it.
TEST_F(DropEngineSend, StopAndAnotherAccountLetGoOfWaitingJobs) {
  adaMac->network.online = false;
  const std::string id = sendOrFail({file("a.txt", "hello")});
  drive([] { return false; }, 5);
  ASSERT_TRUE(engine().running(id));
  engine().start();
  engine().stop();
  EXPECT_FALSE(engine().running(id));
  adaMac->network.online = true;
  engine().start();
  ASSERT_TRUE(ends(id, Stage::uploaded));

  adaMac->network.online = false;
  const std::string waiting = sendOrFail({file("b.txt", "hello")});
  drive([] { return false; }, 5);
  ASSERT_TRUE(engine().running(waiting));
  service.addAccount({"pidCy00000000000000000", "cy", 4321, "tokCy"});
  adaMac->token = "tokCy";
  adaMac->network.online = true;
  engine().accountChanged();
  loop.runUntilIdle();
  EXPECT_FALSE(engine().running(waiting));
  EXPECT_FALSE(job(waiting));
  drive([] { return false; }, 60);
  EXPECT_TRUE(calls("POST", "/v1/drops").size() == 1u) << "the last account's job went on";
}

TEST_F(DropEngineSend, LinksCarryTheirKeyOnlyInTheFragment) {
  // The upload is held so the link is seen while it uploads.
  for (int i = 0; i < 2; ++i) service.script("PUT", "/v1/drops/*", Fault::answerWith(503, R"({"error":"storage_unavailable"})"));
  auto made = run(engine().makeLink({file("a.txt", "hello")}));
  ASSERT_TRUE(made && *made) << (made && !*made ? made->error().logText() : "");
  const DropLink l = **made;
  ASSERT_TRUE(l.url);
  const std::string url = *l.url;
  const auto fragment = url.find("#k=");
  ASSERT_NE(fragment, std::string::npos);
  // The address is the services' page of the link, named by the link's id, not the drop's.
  const auto held = service.drop(l.id);
  ASSERT_TRUE(held && held->linkId);
  EXPECT_EQ(url.substr(0, fragment), service.url() + "/d/" + *held->linkId);
  EXPECT_TRUE(held->to.empty()) << "a link goes to no one in particular";
  EXPECT_EQ(url.size() - fragment - 3, 43u);
  EXPECT_EQ(url.substr(fragment + 3).find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_TRUE(l.phase.kind == DropLinkPhase::Case::uploading || l.phase.kind == DropLinkPhase::Case::paused);
  const json created = json::parse(calls("POST", "/v1/drops")[0].body);
  EXPECT_EQ(created["to"], json({{"link", true}}));
  EXPECT_FALSE(created.contains("wraps"));
  const std::string journalText = read(adaMac->journalFile->path());
  EXPECT_EQ(journalText.find(url.substr(fragment + 3)), std::string::npos);
  // The label is the link's host and path: the service's port is not part of it.
  const std::string authority = service.url().substr(7);
  const std::string host = authority.substr(0, authority.rfind(':'));
  EXPECT_EQ(adaMac->count("Halvo Drop: link for \u2039a.txt\u203A ready to copy (" + host + "/d/" + *held->linkId +
                          "; the key stays in the #fragment)"),
            1u);
  // Cancel removes the key item and with it the URL.
  ASSERT_TRUE(run(engine().cancel(l.id)));
  EXPECT_FALSE(keyKept(l.id));
  ASSERT_TRUE(link(l.id));
  EXPECT_FALSE(link(l.id)->url);
  EXPECT_EQ(link(l.id)->phase.kind, DropLinkPhase::Case::removed);
  EXPECT_EQ(service.drop(l.id)->state, "cancelled");

  // Offline, no link job is made at all.
  adaMac->network.online = false;
  auto offline = run(engine().makeLink({file("b.txt", "x")}));
  ASSERT_TRUE(offline && !*offline);
  EXPECT_EQ(offline->error().kind, DropFailure::Case::offline);
  EXPECT_EQ(engine().links().size(), 1u);
}

TEST_F(DropEngineSend, CancelAtEachStepAndUnsend) {
  // While encrypting: never reached the server, no call.
  adaMac->network.online = false;
  const std::string waiting = sendOrFail({file("a.txt", "a")});
  ASSERT_TRUE(run(engine().cancel(waiting)));
  EXPECT_EQ(stageOf(waiting), Stage::cancelled);
  EXPECT_FALSE(keyKept(waiting));
  EXPECT_TRUE(calls("POST", "/v1/drops").empty());
  EXPECT_EQ(adaMac->count("Halvo Drop: \u2039a.txt\u203A to \u2039ben#5678\u203A cancelled (nothing reached them)"), 1u);
  EXPECT_EQ(transfer(waiting)->phase.kind, DropSendPhase::Case::cancelled);
  adaMac->network.set(true);

  // While sending: the server is told and no chunk goes after it.
  for (int i = 0; i < 3; ++i) service.script("PUT", "/v1/drops/*", Fault::answerWith(503, R"({"error":"storage_unavailable"})"));
  const std::string sending = sendOrFail({file("b.txt", "b")});
  ASSERT_TRUE(drive([&] { return calls("PUT", "/v1/drops/" + sending + "*").size() == 1; }));
  ASSERT_TRUE(run(engine().cancel(sending)));
  drive([] { return false; }, 120);
  EXPECT_EQ(calls("PUT", "/v1/drops/" + sending + "*").size(), 1u);
  EXPECT_EQ(service.drop(sending)->state, "cancelled");
  EXPECT_FALSE(engine().running(sending));

  // An uploaded job cannot be cancelled, but it can be unsent.
  const std::string done = sendOrFail({file("c.txt", "c")});
  ASSERT_TRUE(ends(done, Stage::uploaded));
  const std::size_t events = adaEvents.size();
  ASSERT_TRUE(run(engine().cancel(done)));
  EXPECT_EQ(adaEvents.size(), events);
  auto unsent = run(engine().unsend(done));
  ASSERT_TRUE(unsent && *unsent);
  EXPECT_EQ(stageOf(done), Stage::unsent);
  EXPECT_EQ(adaMac->count("Halvo Drop: \u2039c.txt\u203A unsent (removed for 1; 0 had saved it)"), 1u);
  auto unknown = run(engine().unsend("nosuchdrop000000000000"));
  ASSERT_TRUE(unknown && !*unknown);
  EXPECT_EQ(unknown->error().kind, DropFailure::Case::notOnServer);
}

// A created drop's cancel that the server refuses is still cancelled here; a refusal other
// than not_found or drop_state says first that the server did not confirm it.
TEST_F(DropEngineSend, ACancelTheServerRefusesIsStillCancelled) {
  struct Refusal {
    const char* code;
    bool unconfirmed;
  };
  for (const Refusal c : {Refusal{"rate_limited", true}, Refusal{"not_found", false}, Refusal{"drop_state", false}}) {
    SCOPED_TRACE(c.code);
    for (int i = 0; i < 3; ++i) service.script("PUT", "/v1/drops/*", Fault::answerWith(503, R"({"error":"storage_unavailable"})"));
    const std::string name = std::string("e-") + c.code + ".txt";
    const std::string id = sendOrFail({file(name, "e")});
    ASSERT_TRUE(drive([&] { return calls("PUT", "/v1/drops/" + id + "*").size() == 1; }));
    service.script("POST", "/v1/drops/" + id + "/cancel",
                   Fault::answerWith(409, std::string(R"({"error":")") + c.code + R"("})"));
    const std::size_t before = adaMac->lines.size();
    ASSERT_TRUE(run(engine().cancel(id)));
    EXPECT_EQ(stageOf(id), Stage::cancelled);
    EXPECT_FALSE(keyKept(id));
    std::vector<std::string> said(adaMac->lines.begin() + static_cast<std::ptrdiff_t>(before), adaMac->lines.end());
    std::vector<std::string> expected;
    if (c.unconfirmed)
      expected.push_back("Halvo Drop: \u2039" + name + "\u203A cancel not confirmed (HTTP 409 " + c.code +
                         "; the server ends it after 48 hours)");
    expected.push_back("Halvo Drop: \u2039" + name + "\u203A to \u2039ben#5678\u203A cancelled (nothing reached them)");
    EXPECT_EQ(said, expected);
  }
}

TEST_F(DropEngineSend, ARelaunchResumesFromWhatTheServerHolds) {
  const std::string content = randomContent(20'000'000, 11);
  const fs::path source = file("movie.bin", content);
  // The create's answer is lost and the Mac relaunches before it tries again.
  service.script("POST", "/v1/drops", Fault::lose());
  const std::string id = sendOrFail({source});
  auto kept = adaMac->keychain.read("halvo-test", std::string(kDropFileKeyPrefix) + id);
  ASSERT_TRUE(kept);
  const std::string keyText(kept->begin(), kept->end());
  ASSERT_TRUE(drive([&] { return calls("POST", "/v1/drops").size() == 1; }));
  EXPECT_EQ(read(adaMac->journalFile->path()).find(keyText.substr(0, 40)), std::string::npos);
  adaMac->make();
  watchAda();
  EXPECT_TRUE(transfer(id));  // shown again at once
  adaMac->engine->start();
  // The first chunk goes up, then the Mac is gone again before the second.
  service.script("PUT", "/v1/drops/" + id + "/chunks/1", Fault::lose());
  ASSERT_TRUE(drive([&] { return calls("PUT", "/v1/drops/" + id + "/chunks/1").size() == 1; }));
  adaMac->make();
  adaMac->engine->start();
  ASSERT_TRUE(ends(id, Stage::uploaded, 300));

  auto creates = calls("POST", "/v1/drops");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[1].body, creates[0].body);
  EXPECT_EQ(creates[1].header("halvo-op"), creates[0].header("halvo-op"));
  // Chunk 0 once; chunk 1 was received before its answer was lost, so it is not sent again.
  EXPECT_EQ(calls("PUT", "/v1/drops/" + id + "/chunks/0").size(), 1u);
  EXPECT_EQ(calls("PUT", "/v1/drops/" + id + "/chunks/1").size(), 1u);
  EXPECT_EQ(calls("PUT", "/v1/drops/" + id + "/chunks/2").size(), 1u);
  const platform::Bytes key = *platform::base64Decode(keyText);
  for (const std::string& form : {keyText.substr(0, 40), platform::base64URLEncode(key).substr(0, 40)})
    EXPECT_EQ(read(adaMac->journalFile->path()).find(form), std::string::npos);
  ASSERT_TRUE(run(benMac->engine->refresh()));
  auto saved = saveOnBen(id);
  ASSERT_TRUE(saved && *saved) << (saved && !*saved ? saved->error().logText() + " " + saved->error().reason({}) : "");
  EXPECT_EQ(read(**saved), content);
}

TEST_F(DropEngineSend, PausesBeforeSleepAndAtQuit) {
  // An upload in progress: its storage keeps it waiting.
  for (int i = 0; i < 50; ++i) service.script("PUT", "/v1/drops/*", Fault::answerWith(503, R"({"error":"storage_unavailable"})"));
  const std::string id = sendOrFail({file("a.txt", "hello")});
  ASSERT_TRUE(drive([&] { return stageOf(id) == Stage::uploading; }));
  EXPECT_EQ(engine().pauseRequests().size(), 1u);
  // Before sleep: the clockwork's handler is released once the pause was sent.
  engine().start();
  ASSERT_TRUE(adaMac->clockwork.sleep);
  bool released = false;
  adaMac->clockwork.sleep([&] { released = true; });
  EXPECT_FALSE(released);
  loop.runUntilIdle();
  EXPECT_TRUE(released);
  EXPECT_EQ(calls("POST", "/v1/drops/" + id + "/pause").size(), 1u);

  engine().pauseForQuit(1.0);
  EXPECT_EQ(calls("POST", "/v1/drops/" + id + "/pause").size(), 2u);
  EXPECT_EQ(adaMac->count("Halvo Drop: 1 upload paused for the quit (they resume at the next launch)"), 1u);
  drive([] { return false; }, 120);
  EXPECT_FALSE(engine().running(id));
  const std::size_t puts = calls("PUT", "/v1/drops/" + id + "*").size();
  drive([] { return false; }, 120);
  EXPECT_EQ(calls("PUT", "/v1/drops/" + id + "*").size(), puts);  // nothing goes up after the quit

  // A server that does not answer in time: the quit goes on and says so. Its pause goes
  // out on a queue the test turns, so the late one is seen without waiting on a thread.
  platform::RunLoop quitQueue{clock};
  // The engine's random source is the one its pauses draw their operation ids from.
  auto drawn = std::make_shared<std::vector<std::string>>();
  adaMac->tweak = [&quitQueue, drawn](DropEngineEnvironment& env) {
    env.offLoop = &quitQueue;
    env.random = [drawn](std::size_t n) {
      platform::Bytes bytes = platform::randomBytes(n);
      if (n == 16) drawn->push_back(platform::base64URLEncode(bytes));
      return bytes;
    };
  };
  adaMac->make();
  adaMac->transport.hold = true;
  adaMac->engine->pauseForQuit(0.0);
  EXPECT_EQ(adaMac->count("Halvo Drop: quit before the server heard 1 upload paused (waited 0.0 s; it reads paused by "
                          "itself after 45 s)"),
            1u);
  quitQueue.runUntilIdle();
  ASSERT_EQ(adaMac->transport.held(), 1u) << "the quit's pause never reached the transport";
  adaMac->transport.hold = false;
  adaMac->transport.release();
  // The late pause still reaches the server, from the queue it was sent on.
  quitQueue.runUntilIdle();
  const auto pauses = calls("POST", "/v1/drops/" + id + "/pause");
  ASSERT_EQ(pauses.size(), 3u);
  EXPECT_NE(std::ranges::find(*drawn, pauses.back().header("halvo-op")), drawn->end());
  adaMac->engine.reset();
  adaMac->tweak = {};
}

// The completion is on its way when the Mac goes to sleep or quits: a pause reaching the
// server after it would leave the finished drop paused, its receivers waiting for good.
TEST_F(DropEngineSend, AnUploadWhoseCompletionIsOnItsWayIsNotPaused) {
  adaMac->transport.holdIf = [](const SyncTransportRequest& r) { return r.method == "POST" && r.url.ends_with("/complete"); };
  const std::string id = sendOrFail({file("a.txt", "hello")});
  ASSERT_TRUE(drive([&] { return adaMac->transport.held() == 1; }));
  ASSERT_EQ(stageOf(id), Stage::uploading);
  EXPECT_TRUE(engine().pauseRequests().empty());
  engine().start();
  ASSERT_TRUE(adaMac->clockwork.sleep);
  bool released = false;
  adaMac->clockwork.sleep([&] { released = true; });
  loop.runUntilIdle();
  EXPECT_TRUE(released);
  engine().pauseForQuit(0.0);
  EXPECT_EQ(adaMac->countStarting("Halvo Drop: 1 upload paused"), 0u);
  EXPECT_EQ(adaMac->countStarting("Halvo Drop: quit before the server heard"), 0u);
  adaMac->transport.holdIf = {};
  adaMac->transport.release();
  drive([] { return false; }, 5);
  EXPECT_TRUE(calls("POST", "/v1/drops/" + id + "/pause").empty());
  ASSERT_TRUE(service.drop(id));
  EXPECT_EQ(service.drop(id)->state, "ready");
}

// A link stands in log lines for its URL's host and path: no port, no brackets, no
// fragment (it carries the file key), the path as read.
TEST(DropSendPieces, ALinksLabelIsItsHostAndPath) {
  struct Label {
    std::string url, label;
  };
  for (const auto& c : std::vector<Label>{{"https://halvo.link:8443/d/abc#k=SECRET", "halvo.link/d/abc"},
                                          {"https://[::1]:8080/d/x", "::1/d/x"},
                                          {"https://user@halvo.link/d/a%20b?q=1", "halvo.link/d/a b"},
                                          {"https://[::1/d/x", "no link yet"}})
    EXPECT_EQ(DropEngine::linkLabel(c.url), c.label) << c.url;
}

TEST(DropSendPieces, NamesSizesAndLabels) {
  platform::testing::TempDir home;
  const fs::path a = home.path() / "a.txt";
  std::ofstream(a) << "12345";
  std::ofstream(home.path() / "b.txt") << "1";
  fs::create_directories(home.path() / "Photos.2024" / "x");
  std::ofstream(home.path() / "Photos.2024" / "x" / "y.jpg") << "123";
  EXPECT_EQ(DropEngine::fileFor({}), (DropFile{"Untitled", 0, DropFile::kindForName("Untitled")}));
  EXPECT_EQ(DropEngine::fileFor({a}), (DropFile{"a.txt", 5, DropFileKind::text}));
  EXPECT_EQ(DropEngine::fileFor({home.path() / "Photos.2024"}), (DropFile{"Photos.2024.zip", 3, DropFileKind::zip}));
  EXPECT_EQ(DropEngine::fileFor({a, home.path() / "b.txt", home.path() / "Photos.2024"}),
            (DropFile{"a and 2 more.zip", 9, DropFileKind::zip}));
  struct Label {
    std::optional<std::string> url;
    std::string label;
  };
  for (const auto& c : std::vector<Label>{{"https://halvo.link/d/abc#k=SECRET", "halvo.link/d/abc"},
                                          {"https://halvo.link", "halvo.link"},
                                          {"not a url", "no link yet"},
                                          {std::nullopt, "no link yet"}})
    EXPECT_EQ(DropEngine::linkLabel(c.url), c.label);
  DropCallFailure refused;
  refused.kind = DropReply::Case::refused;
  for (const auto& [code, transient] : std::vector<std::pair<std::string, bool>>{
           {"storage_unavailable", true}, {"server_error", true}, {"drop_state", false}, {"not_found", false}}) {
    refused.server.rawCode = code;
    EXPECT_EQ(DropEngine::isTransient(refused), transient) << code;
  }
  EXPECT_TRUE(DropEngine::isTransient(DropCallFailure::noAnswer(0, true)));
  EXPECT_TRUE(DropEngine::isTransient(DropCallFailure::bad(200, "x")));
}

TEST(DropSendPieces, MimeTypesFromTheGlobs) {
  platform::testing::TempDir home;
  fs::create_directories(home.path() / "one" / "mime");
  std::ofstream(home.path() / "one" / "mime" / "globs2")
      << "# comment\n50:application/pdf:*.pdf\n50:application/x-compressed-tar:*.tar.gz\n10:text/x-weak:*.pdf\n"
         "50:text/x-c:*.C:cs\n";
  const std::vector<fs::path> folders{home.path() / "one"};
  EXPECT_EQ(dropMimeTypeIn("a.PDF", folders), "application/pdf");
  EXPECT_EQ(dropMimeTypeIn("b.tar.gz", folders), "application/x-compressed-tar");
  EXPECT_EQ(dropMimeTypeIn("c.C", folders), "text/x-c");
  EXPECT_EQ(dropMimeTypeIn("c.c", folders), "");
  EXPECT_EQ(dropMimeTypeIn("noextension", folders), "");
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The server's record of sent drops folded into the jobs, and what a relaunch keeps.
TEST_F(DropEngineSend, TheServersRecordMovesAndRetiresJobs) {
  DropJournal& journal = const_cast<DropJournal&>(engine().journal());
  const auto add = [&](std::string id, DropJob::Kind kind, Stage stage, bool created) {
    DropJob j;
    j.dropId = std::move(id);
    j.kind = kind;
    j.stage = stage;
    j.created = created;
    j.people = 2;
    j.file = {"f.txt", 1, DropFileKind::text};
    journal.jobs.push_back(j);
    (void)adaMac->keychain.write("halvo-test", std::string(kDropFileKeyPrefix) + j.dropId, platform::Bytes(44, 'k'));
  };
  using K = DropJob::Kind;
  add("uploadedGone", K::friend_, Stage::uploaded, true);
  add("uploadingGone", K::friend_, Stage::uploading, true);
  add("cancelledLate", K::friend_, Stage::uploaded, true);
  add("linkRemoved", K::link, Stage::uploaded, true);
  add("linkExpired", K::link, Stage::uploaded, true);
  add("friendRemoved", K::friend_, Stage::uploaded, true);
  add("receipted", K::friend_, Stage::uploaded, true);
  const auto out = [](std::string id, std::optional<std::string> state) {
    DropWire::OutDrop o;
    o.dropId = std::move(id);
    o.state = std::move(state);
    return o;
  };
  auto receipted = out("receipted", "ready");
  receipted.recipients = std::vector<DropWire::Recipient>{{"p1", "a", {"1"}, "delivered", std::nullopt},
                                                           {"p2", "b", {"2"}, "saved", 1'700'000'000'000},
                                                           {"p3", "c", {"3"}, "dismissed", std::nullopt}};
  auto twice = out("friendRemoved", "ready");
  engine().mergeOutgoing({out("uploadingGone", "uploading"), out("cancelledLate", "cancelled"), out("linkRemoved", "removed"),
                          out("linkExpired", "expired"), out("friendRemoved", "removed"), receipted, twice});
  const auto stage = [&](const std::string& id) { return job(id) ? std::optional(job(id)->stage) : std::nullopt; };
  EXPECT_FALSE(stage("uploadedGone"));  // created, ended and no longer listed: retired
  EXPECT_EQ(stage("uploadingGone"), Stage::uploading);
  EXPECT_EQ(stage("cancelledLate"), Stage::uploaded);  // a later stage stays
  EXPECT_EQ(stage("linkRemoved"), Stage::stopped);
  EXPECT_FALSE(keyKept("linkRemoved"));
  EXPECT_EQ(stage("linkExpired"), Stage::uploaded);  // keeps its stage, loses its key
  EXPECT_FALSE(keyKept("linkExpired"));
  EXPECT_EQ(stage("friendRemoved"), Stage::uploaded);
  EXPECT_TRUE(keyKept("friendRemoved"));
  ASSERT_TRUE(job("receipted")->receipts);
  EXPECT_EQ(*job("receipted")->receipts, (DropReceipts{3, 2, 1, 1, dropengine::fromMillis(1'700'000'000'000)}));
  EXPECT_EQ(transfer("receipted")->phase.receipts, *job("receipted")->receipts);

  // An empty list retires every created job that ended; one still uploading stays.
  engine().mergeOutgoing({});
  EXPECT_FALSE(stage("cancelledLate"));
  EXPECT_FALSE(stage("linkRemoved"));
  EXPECT_EQ(stage("uploadingGone"), Stage::uploading);
}

TEST_F(DropEngineSend, ARelaunchDropsFailedJobsAndShowsTheRest) {
  service.script("POST", "/v1/drops", Fault::answerWith(400, R"({"error":"invalid"})"));
  const std::string failed = sendOrFail({file("a.txt", "a")});
  ASSERT_TRUE(ends(failed, Stage::failed));
  const std::string uploaded = sendOrFail({file("b.txt", "b")});
  ASSERT_TRUE(ends(uploaded, Stage::uploaded));
  (void)adaMac->keychain.write("halvo-test", std::string(kDropFileKeyPrefix) + failed, platform::Bytes(44, 'k'));
  adaMac->make();
  EXPECT_FALSE(job(failed));
  EXPECT_FALSE(transfer(failed));
  EXPECT_FALSE(keyKept(failed));
  ASSERT_TRUE(transfer(uploaded));
  EXPECT_EQ(transfer(uploaded)->phase.kind, DropSendPhase::Case::uploaded);
  // Publishing an unchanged job twice announces nothing.
  watchAda();
  adaEvents.clear();
  engine().publishJob(uploaded, false);
  engine().publishJob(uploaded, false);
  EXPECT_TRUE(adaEvents.empty());
}

}  // namespace
}  // namespace halvo
