#include <gtest/gtest.h>

#include "cloud/CloudAPI.hpp"
#include "cloud/CloudFailure.hpp"
#include "cloud/CloudText.hpp"
#include "cloud/tests/CloudStandIn.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::test {
namespace {

struct CloudClientTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  CloudStandIn service;
  DropHTTP http{{{"https", "cloud.example", std::nullopt}, "macos/1.0.0 (1)"},
                service,
                dropSessionAtHand([] { return std::optional<std::string>("tok"); }),
                dropDeviceAtHand([] { return std::optional<std::string>("dev"); })};
  CloudAPI api{http};

  template <class T>
  T run(platform::Task<T> task) {
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&out](T v) { out = std::move(v); });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return std::move(*out);
  }
  void answerOnce(SyncTransportResult answer) {
    service.scripts.push_back([answer](const CloudStandIn::Seen&) { return std::optional<SyncTransportResult>(answer); });
  }
  const CloudStandIn::Seen& last() const { return service.seen.back(); }
};

TEST_F(CloudClientTest, PathsQueriesAndHeaders) {
  auto ok = [](std::string body) { return CloudStandIn::answer(200, std::move(body)); };
  answerOnce(ok(R"({"items":[]})"));
  (void)run(api.items(std::nullopt));
  EXPECT_EQ(last().path, "/v1/cloud/items");
  answerOnce(ok(R"({"items":[]})"));
  (void)run(api.items(std::string("a+b/c=d-e_f.g")));
  EXPECT_EQ(last().path, "/v1/cloud/items?cursor=a%2Bb%2Fc%3Dd-e_f.g");
  answerOnce(ok("x"));
  (void)run(api.part("FILE", 3, std::nullopt));
  EXPECT_EQ(last().path, "/v1/cloud/files/FILE/parts/3?purpose=getback");
  answerOnce(ok("x"));
  (void)run(api.part("FILE", 0, std::string("a b")));
  EXPECT_EQ(last().path, "/v1/cloud/files/FILE/parts/0?purpose=export&exportId=a%20b");
  EXPECT_EQ(last().headers.at("Accept"), "application/octet-stream");
  answerOnce(ok(R"({"index":0,"partsStored":1,"bytesStored":0})"));
  (void)run(api.putPart("FILE", 0, {}));
  EXPECT_EQ(last().headers.at("Content-Length"), "0");
  EXPECT_EQ(last().headers.at("X-Sha256"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // A server id is one path segment whatever it holds.
  answerOnce(ok(R"({"itemId":"x","state":"gone","freesAt":1})"));
  (void)run(api.deleteNow("../me?now=1", ConfirmToken{"t", {}}));
  EXPECT_EQ(last().method, "DELETE");
  EXPECT_EQ(last().path, "/v1/cloud/items/..%2Fme%3Fnow%3D1?now=1");
  EXPECT_EQ(last().headers.at("X-Halvo-Confirm"), "t");
}

TEST_F(CloudClientTest, StoredTrashAndRestoreBodies) {
  auto one = CloudAPI::trashRequest("A", {});
  EXPECT_EQ(platform::stringOf(one.body), "{}");
  EXPECT_EQ(one.path, "/v1/cloud/items/A/trash");
  EXPECT_EQ(one.opId.size(), 16u);
  auto two = CloudAPI::restoreRequest("A", {"B"});
  EXPECT_EQ(platform::stringOf(two.body), R"({"itemIds":["B"]})");
  EXPECT_EQ(two.path, "/v1/cloud/items/A/restore");
  EXPECT_NE(one.opId, CloudAPI::trashRequest("A", {}).opId);
  answerOnce(CloudStandIn::answer(200, R"({"items":[{"itemId":"A","state":"trashed"}]})"));
  auto moved = run(api.send(one, ConfirmToken{"tok2", {}}));
  ASSERT_TRUE(moved);
  EXPECT_EQ(last().headers.at("X-Halvo-Confirm"), "tok2");
  EXPECT_EQ(moved->items.at(0).state, "trashed");
}

TEST_F(CloudClientTest, AnswersReadIntoRecordsOrFailures) {
  struct Row {
    SyncTransportResult answer;
    std::string logWords;
  };
  std::vector<Row> rows = {
      {CloudStandIn::answer(200, R"({"cursor":"x"})"), "bad answer 200 (answer is not Items)"},
      {CloudStandIn::answer(200, R"({"items":[{"itemId":"a","kind":"file","nameCt":"n","files":1,"state":"kept"}]})"),
       "bad answer 200 (answer is not Items)"},
      {CloudStandIn::answer(507, R"({"error":"quota_full"})"), "HTTP 507 quota_full"},
      {CloudStandIn::answer(429, R"({"error":"rate_limited","detail":"slow"})"), "HTTP 429 rate_limited (slow)"},
      {CloudStandIn::answer(500, "down"), "bad answer 500 (no error code)"},
      {CloudStandIn::answer(200, "[]"), "bad answer 200 (not a JSON object)"},
      {CloudStandIn::offline(), "offline"},
  };
  SyncTransportResult lost;
  lost.kind = SyncTransportResult::Case::failed;
  lost.code = platform::kCallCodeTimedOut;
  rows.push_back({lost, "no answer (-1001)"});
  for (const Row& row : rows) {
    answerOnce(row.answer);
    auto items = run(api.items(std::nullopt));
    ASSERT_FALSE(items) << row.logWords;
    EXPECT_EQ(items.error().description(), row.logWords);
  }
  answerOnce(CloudStandIn::answer(200, R"({"items":[],"cursor":null,"extra":1})"));
  auto page = run(api.items(std::nullopt));
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->cursor);
  EXPECT_EQ(CloudCallFailure::noAnswer(0, true), CloudCallFailure::noAnswer(0, true));
}

TEST(CloudWire, ErrorFieldsAndCodes) {
  auto fields = CloudErrorFields::decode(R"({"error":"parts_missing","files":[{"fileId":"f","indexes":[2,5]}]})");
  ASSERT_TRUE(fields);
  ASSERT_TRUE(fields->files);
  EXPECT_EQ(fields->files->at(0), (CloudErrorMissing{"f", {2, 5}}));
  EXPECT_FALSE(CloudErrorFields::decode(R"({"error":1})"));
  EXPECT_FALSE(CloudErrorFields::decode(R"({"files":[{"fileId":"f"}]})"));
  // A part index is a signed 64-bit integer: the largest one reads, anything past it or
  // not an integer leaves the body unread.
  const struct {
    const char* indexes;
    std::optional<std::vector<std::int64_t>> read;
  } indexCases[] = {
      {"[9223372036854775807, -1, 0]", std::vector<std::int64_t>{INT64_MAX, -1, 0}},
      {"[9223372036854775808]", std::nullopt},
      {"[18446744073709551615]", std::nullopt},
      {"[1.5]", std::nullopt},
      {"[\"2\"]", std::nullopt},
  };
  for (const auto& c : indexCases) {
    auto read = CloudErrorFields::decode(std::string(R"({"files":[{"fileId":"f","indexes":)") + c.indexes + "}]}");
    ASSERT_EQ(read.has_value(), c.read.has_value()) << c.indexes;
    if (read) {
      EXPECT_EQ(read->files->at(0).indexes, *c.read) << c.indexes;
    }
  }
  EXPECT_FALSE(CloudErrorFields::decode("not json"));
  EXPECT_EQ(cloudServerCodeFromRaw("key_exists"), CloudServerCode::key_exists);
  EXPECT_EQ(cloudServerCodeFromRaw("Key_Exists"), std::nullopt);
  EXPECT_EQ(allCloudServerCodes().size(), 31u);
  EXPECT_EQ(toString(CloudServerCode::account_locked), "account_locked");
  // A refusal whose body is not JSON keeps its word.
  DropReply reply = DropReply::refused(DropServerError{409, "hold", {}, "<html>"});
  EXPECT_EQ(cloudFailureOf(reply).server.fields.error, "hold");
  EXPECT_EQ(CloudWire::CommitBody{}.json().encodedString(), "{}");
  EXPECT_EQ(CloudWire::Empty{}.json().encodedString(), "{}");
  EXPECT_EQ(CloudWire::ItemIds{}.json().encodedString(), "{}");
  auto me = CloudWire::decode<CloudWire::Me>(
      R"({"ent":{"v":1,"quotaBytes":5,"fileMaxBytes":1,"linkDaysMax":1,"readBytesMonth":1,"state":"active","reason":"r","linksEndNow":false,"new":[1]},
          "usage":{"keptBytes":0,"trashBytes":0,"uploadingBytes":0,"pendingFreeBytes":0,"reservedBytes":0,"files":0,"readUsed":0,"readAllowance":0,"readResetsAt":0},"hold":false})");
  ASSERT_TRUE(me);
  EXPECT_EQ(me->ent.quotaBytes, 5);
}

// The records the service and the client both write read back as they were written.
TEST(CloudWire, EntitlementAndKeyReadBackAsWritten) {
  CloudWire::Ent plain{1, 5 << 20, 1 << 20, 30, 9, "active", "", std::nullopt, std::nullopt, std::nullopt, false};
  CloudWire::Ent ending{2, 0, 0, 0, 0, "ending", "the account closed", 1700000000, 1700000100, 1700000200, true};
  for (const auto& ent : {plain, ending})
    EXPECT_EQ(CloudWire::decode<CloudWire::Ent>(ent.json().encodedString()), ent) << ent.state;
  CloudWire::Key key{3, "check", std::nullopt};
  EXPECT_EQ(CloudWire::decode<CloudWire::Key>(key.json().encodedString()), key);
}

TEST(CloudText, Formatters) {
  struct Row {
    std::int64_t n;
    std::string bytes;
    std::string log;
  };
  for (const Row& r : std::vector<Row>{{-5, "0 bytes", "0 bytes"},
                                       {0, "0 bytes", "0 bytes"},
                                       {1, "1 bytes", "1 bytes"},
                                       {999, "999 bytes", "999 bytes"},
                                       {1'499, "1 KB", "1499 bytes"},
                                       {1'500, "2 KB", "1500 bytes"},
                                       {999'500, "1000 KB", "999500 bytes"},
                                       {999'999, "1000 KB", "999999 bytes"},
                                       {1'000'000, "1.0 MB", "1.0 MB"},
                                       {9'999'999, "10.0 MB", "10.0 MB"},
                                       {10'000'000, "10 MB", "10.0 MB"},
                                       {999'999'999, "1000 MB", "1000.0 MB"},
                                       {1'000'000'000, "1.0 GB", "1.00 GB"},
                                       {1'500'000'000, "1.5 GB", "1.50 GB"},
                                       {1'000'000'000'000, "1.0 TB", "1000.00 GB"}}) {
    EXPECT_EQ(formatByteCount(r.n), r.bytes) << r.n;
    EXPECT_EQ(cloudBytesText(r.n), r.log) << r.n;
  }
  EXPECT_EQ(formatBytesOfTotal(500'000, 2'000'000), "1 of 2 MB");
  EXPECT_EQ(formatBytesOfTotal(3'000'000, 2'000'000), "2 of 2 MB");
  EXPECT_EQ(formatBytesOfTotal(-1, 2'000'000), "0 of 2 MB");
  EXPECT_EQ(formatBytesOfTotal(300'000'000, 1'000'000'000), "0.3 of 1.0 GB");
  EXPECT_EQ(formatBytesOfTotal(5, -1), "0 of 0 MB");
  EXPECT_EQ(formatCount(1234), "1,234");
  EXPECT_EQ(formatCount(999), "999");
  EXPECT_EQ(formatDayFromEpochMs(0, "UTC"), "Thu 1 Jan");
  EXPECT_EQ(cloudItemLogTag("AAEC"), "0001");
  EXPECT_EQ(cloudItemLogTag("AA+C"), "????");
  EXPECT_EQ(cloudItemLogTag("AAAA"), "0000");
  EXPECT_EQ(cloudItemLogTag("A"), "????");
  EXPECT_EQ(cloudItemLogTag("P6I"), "3fa2");
  EXPECT_EQ(cloudClockText(9 * 3'600'000 + 5 * 60'000, "UTC"), "9:05");
}

// Kinds and actions are listed in their order and read back from their names exactly.
TEST(CloudFailures, KindsAndActionsAreListedAndReadBackByName) {
  std::vector<std::string> kinds, actions;
  for (CloudFailure::Kind k : allCloudFailureKinds()) {
    kinds.emplace_back(toString(k));
    EXPECT_EQ(cloudFailureKindFromString(toString(k)), k) << toString(k);
  }
  for (CloudFailure::Action a : allCloudFailureActions()) {
    actions.emplace_back(toString(a));
    EXPECT_EQ(cloudFailureActionFromString(toString(a)), a) << toString(a);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"offline", "full", "tooBig", "filesMax", "read", "changed", "noKey", "needsVault",
                                             "readOnly", "hold", "paused", "server"}));
  EXPECT_EQ(actions, (std::vector<std::string>{"openWiFi", "openPrivacy", "keepNewVersion", "useRecoveryKey", "setUpRecoveryKey",
                                               "writeToUs", "tryAgain", "turnOnSync"}));
  for (const char* text : {"", "Offline", "offline ", " server", "toobig", "tryNow", "openWiFi"})
    EXPECT_EQ(cloudFailureKindFromString(text), std::nullopt) << text;
  for (const char* text : {"", "OpenWiFi", "tryAgain\n", "try again", "chooseFolder", "server"})
    EXPECT_EQ(cloudFailureActionFromString(text), std::nullopt) << text;
}

TEST(CloudFailures, KeepFailuresByCase) {
  auto refused = [](std::int64_t status, std::string word, CloudErrorFields fields = {}) {
    fields.error = word;
    return CloudCallFailure::refused(CloudRefusal{status, std::move(word), std::move(fields)});
  };
  CloudErrorFields over;
  over.used = 10;
  over.max = 8;
  auto full = CloudFailure::keep(refused(507, "quota_full", over), "Trip", "AAAA", true, 0, 5'000'000, 3);
  EXPECT_EQ(full.kind, CloudFailure::Kind::full);
  EXPECT_EQ(full.sentence, "Trip needs 5.0 MB and Cloud has 0 bytes free, so nothing was uploaded.");
  EXPECT_EQ(full.log, "Halvo Cloud: folder 0000 not kept (needs 5.0 MB, 0 bytes free of 8 bytes; nothing uploaded)");

  CloudErrorFields oneLeft;
  oneLeft.used = 999;
  oneLeft.max = 1000;
  auto files = CloudFailure::keep(refused(409, "files_max", oneLeft), "Trip", "AAAA", true, 0, 1, 1);
  EXPECT_EQ(files.sentence, "Trip has 1 file and Cloud has room for 1 more file, so nothing was uploaded.");
  CloudErrorFields room5;
  room5.used = 995;
  room5.max = 1000;
  EXPECT_EQ(CloudFailure::keep(refused(409, "files_max", room5), "Trip", "AAAA", true, 0, 1, 12).sentence,
            "Trip has 12 files and Cloud has room for 5 more files, so nothing was uploaded.");
  EXPECT_EQ(CloudFailure::keep(refused(409, "files_max", over), "Trip", "AAAA", true, 0, 1, 1'234).sentence,
            "Trip has 1,234 files and Cloud has room for 0 more files, so nothing was uploaded.");

  CloudErrorFields limit;
  limit.max = 50'000'000'000;
  auto big = CloudFailure::keep(refused(413, "file_too_big", limit), "Film.mov", "AAAA", false, 0, 52'300'000'000, 1);
  EXPECT_EQ(big.sentence, "Film.mov is 52.3 GB, and Cloud keeps files up to 50 GB each.");
  EXPECT_EQ(big.log, "Halvo Cloud: file 0000 not kept (52.3 GB is over the 50 GB a file)");

  auto offline = CloudFailure::keep(CloudCallFailure::noAnswer(0, true), "a", "AAAA", false, 500'000, 2'000'000, 1);
  EXPECT_EQ(offline, CloudFailure::keep(CloudCallFailure::noAnswer(-1009), "a", "AAAA", false, 500'000, 2'000'000, 1));
  EXPECT_EQ(offline.sentence, "This Mac went offline at 1 of 2 MB. Halvo picks up where it left off when you're back online.");

  for (auto [seconds, words] : std::vector<std::pair<std::optional<std::int64_t>, std::string>>{
           {std::nullopt, "in a minute"}, {119, "in a minute"}, {120, "in 2 minutes"}, {179, "in 2 minutes"}, {600, "in 10 minutes"}}) {
    EXPECT_EQ(CloudFailure::retryWords(seconds), words);
  }
  auto paused = CloudFailure::keep(refused(429, "rate_limited"), "a", "AAAA", false, 0, 1, 1);
  EXPECT_EQ(paused.log, "Halvo Cloud: keep of file 0000 paused (rate_limited; retry in 60 s)");
  auto unknown = CloudFailure::keep(refused(409, "brand_new"), "a", "AAAA", false, 0, 1, 1);
  EXPECT_EQ(unknown.kind, CloudFailure::Kind::server);
  EXPECT_EQ(unknown.log, "Halvo Cloud: server did not answer (HTTP 409 brand_new)");
  EXPECT_EQ(CloudFailure::keep(refused(409, "key_epoch_stale"), "a", "AAAA", false, 0, 1, 1).kind, CloudFailure::Kind::noKey);
  EXPECT_EQ(CloudFailure::keyMissing(CloudKeyProblem::of(CloudKeyProblem::Case::noRecoveryKey)).kind,
            CloudFailure::Kind::needsVault);
  EXPECT_EQ(CloudFailure::keyMissing(CloudKeyProblem::vaultNotReady("loading")).log,
            "Halvo Cloud: this Mac has no Cloud key (the vault is not open (loading))");
  // Each missing piece is named, and its button goes where that piece is had.
  struct Missing {
    CloudKeyProblem::Case problem;
    std::string title;
    CloudFailure::Action action;
    std::string log;
  };
  const Missing missing[] = {
      {CloudKeyProblem::Case::noRecoveryKey, "Set up the recovery key", CloudFailure::Action::setUpRecoveryKey,
       "Halvo Cloud: keep waits for the Cloud key (no verified recovery key)"},
      {CloudKeyProblem::Case::syncOff, "Open Passwords and codes\u2026", CloudFailure::Action::turnOnSync,
       "Halvo Cloud: keep waits for the Cloud key (Authenticator sync is not on for this Mac)"},
  };
  for (const auto& m : missing) {
    const auto f = CloudFailure::keyMissing(CloudKeyProblem::of(m.problem));
    EXPECT_EQ(f.kind, CloudFailure::Kind::needsVault) << m.log;
    EXPECT_EQ(f.actionTitle, m.title);
    EXPECT_EQ(f.action, m.action) << m.log;
    EXPECT_EQ(f.log, m.log);
  }
  EXPECT_EQ(CloudFailure::keyMissing(CloudKeyProblem::of(CloudKeyProblem::Case::syncOff)).sentence,
            "Your Cloud key is sealed to the recovery key of Authenticator sync, which isn't on for this Mac yet. Turn "
            "sync on, then keep it again.");
}

}  // namespace
}  // namespace halvo::test
