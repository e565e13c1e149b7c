/*
 * Runs CloudLinkModel with the server, key, clipboard, sleep and time replaced by callbacks into
 * one fixture. A test sets the fixture's fields, builds a model and calls make(), which runs the
 * loop until it is idle. The model lists the item's files, creates a link job, polls it until it
 * is ready and copies the address with the file's key behind it. The callbacks note what reached
 * them in copied, logs, created and sleeps, which the tests compare with the model's phase.
 * Further checks cover which addresses may carry a key, which lengths an account allows and how an
 * end time is worded.
 */
#include <gtest/gtest.h>

#include <deque>

#include "cloud/CloudKeyCrypto.hpp"
#include "cloud/CloudLink.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo::test {
namespace {

using Case = CloudLinkModel::Phase::Case;
// Fri 18 Dec 2026 14:05 UTC.
constexpr std::int64_t kStart = 1'797'602'700'000;

// The callbacks made in model() hold a pointer to this fixture and read its fields when they are
// called, so a field set after model() but before make() still counts.
struct CloudLinkTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  CloudKey key{1, platform::Bytes(32, 9)};
  platform::Bytes fileId = platform::Bytes(16, 4);
  platform::Bytes fileKey = platform::Bytes(32, 0);
  std::optional<CloudCallFailure> listFails, createFails;
  std::size_t fileCount = 1;
  std::deque<CloudCallResult<CloudWire::LinkJob>> answers;  // the create answer, then each poll's
  std::vector<std::string> copied, logs, created;
  int sleeps = 0;
  bool hasKey = true;

  CloudWire::ItemFile file() {
    CloudWire::ItemFile f;
    f.fileId = base64URLEncode(fileId);
    // The wrap is sealed anew for each listing from the current fileKey. That is how the 31-byte
    // key in the failure rows reaches the model: its wrap opens, but the key inside is one byte
    // short.
    f.wrap = base64URLEncode(*cloudSeal(key, fileKey, fileId, kCloudWrapLabel));
    f.parts = 3;
    return f;
  }
  // The third argument fills the copied count, so job("copying", std::nullopt, 2) is a job with 2
  // of its 3 parts done.
  static CloudWire::LinkJob job(std::string state, std::optional<std::string> url = std::nullopt, std::int64_t done = 0) {
    CloudWire::LinkJob j;
    j.linkJob = "job1";
    j.state = std::move(state);
    j.copied = done;
    j.parts = 3;
    j.url = std::move(url);
    return j;
  }

  std::shared_ptr<CloudLinkModel> model(std::int64_t linkDaysMax = 30, std::optional<CloudWire::Usage> usage = CloudWire::Usage{}) {
    CloudLinkModel::Deps d;
    d.files = [this](std::string) -> platform::Task<CloudCallResult<CloudWire::ItemFiles>> {
      // This lambda is a temporary, destroyed once the task is returned, and a coroutine's
      // captures live in the lambda rather than in the coroutine frame. The fixture is therefore
      // passed as a parameter, which the frame copies; capturing it would leave a dangling read
      // when the task runs later.
      return [](CloudLinkTest* t) -> platform::Task<CloudCallResult<CloudWire::ItemFiles>> {
        if (t->listFails) co_return std::unexpected(*t->listFails);
        CloudWire::ItemFiles out;
        for (std::size_t i = 0; i < t->fileCount; ++i) out.files.push_back(t->file());
        co_return out;
      }(this);
    };
    // Create and poll both draw from next(), so one queue scripts the whole job in the order the
    // model asks.
    d.create = [this](std::string, std::string raw) -> platform::Task<CloudCallResult<CloudWire::LinkJob>> {
      created.push_back(raw);
      return next();
    };
    d.job = [this](std::string) { return next(); };
    d.key = [this]() -> platform::Task<std::optional<CloudKey>> {
      return [](CloudLinkTest* t) -> platform::Task<std::optional<CloudKey>> {
        if (!t->hasKey) co_return std::nullopt;
        co_return t->key;
      }(this);
    };
    d.copy = [this](const std::string& text) { copied.push_back(text); };
    // Finishes at once and just counts, so polling goes through its waits without any time
    // passing.
    d.sleep = [this](std::chrono::milliseconds) -> platform::Task<void> {
      ++sleeps;
      return []() -> platform::Task<void> { co_return; }();
    };
    d.nowMs = [] { return kStart; };
    d.log = [this](const std::string& line) { logs.push_back(line); };
    d.timeZone = "UTC";
    d.linkOrigin = "https://halvo.app";
    CloudWire::Me me;
    me.ent.linkDaysMax = linkDaysMax;
    CloudShelfItem item;
    item.id = "AAAA";
    item.name = "Report.pdf";
    std::optional<CloudWire::Me> account;
    // Three accounts can come out: with usage, without usage when linkDaysMax is above 0, and none
    // at all for model(0, std::nullopt).
    if (usage) {
      me.usage = *usage;
      account = me;
    } else if (linkDaysMax > 0) {
      account = me;
    }
    return std::make_shared<CloudLinkModel>(item, account, d);
  }
  platform::Task<CloudCallResult<CloudWire::LinkJob>> next() {
    return [](CloudLinkTest* t) -> platform::Task<CloudCallResult<CloudWire::LinkJob>> {
      // The exchange clears the failure as it is handed out, so it hits one call, the create, and
      // a later call gets the scripted answers.
      if (t->createFails) co_return std::unexpected(*std::exchange(t->createFails, std::nullopt));
      auto answer = t->answers.front();
      // The last answer stays in the queue and repeats for further polls. The queue must hold at
      // least one answer before a call gets here, since front() on an empty deque is undefined.
      if (t->answers.size() > 1) t->answers.pop_front();
      co_return answer;
    }(this);
  }
  void make(CloudLinkModel& m) {
    platform::spawn(loop, m.makeLink());
    loop.runUntilIdle();
  }
};

TEST_F(CloudLinkTest, CopyingThenReadyPutsTheLinkWithItsKeyOnTheClipboard) {
  // The first answer goes to the create and the other three to polls, which gives the three sleeps
  // below. The poll that gets no answer in between does not end the job; the model asks again.
  answers = {job("copying", std::nullopt, 0), CloudCallResult<CloudWire::LinkJob>(std::unexpected(CloudCallFailure::noAnswer(0, true))),
             job("copying", std::nullopt, 2), job("ready", "https://halvo.app/d/xyz")};
  auto m = model();
  EXPECT_EQ(m->length.get(), CloudLinkLength::week);
  make(*m);
  EXPECT_EQ(created, std::vector<std::string>{"1w"});
  EXPECT_EQ(sleeps, 3);
  ASSERT_EQ(copied.size(), 1u);
  // A 32-byte key is 256 bits, which base64url without padding writes as 43 characters of 6 bits.
  EXPECT_EQ(copied[0], "https://halvo.app/d/xyz#k=" + std::string(43, 'A'));
  EXPECT_EQ(m->phase.get().kind, Case::copied);
  EXPECT_EQ(m->phase.get().until, "Fri 25 Dec at 14:05");
  EXPECT_EQ(logs, std::vector<std::string>{"Halvo Cloud: link copied (1 week; the key is in the #fragment, never sent)"});
  for (const auto& l : logs) EXPECT_EQ(l.find("AAAAAAAAAAAAAAAAAAAA"), std::string::npos);
}

TEST_F(CloudLinkTest, ALinkOffTheLinkPagesIsNeverGivenTheKey) {
  // In turn: another host, the right name used as the user part before @, the right name as a
  // prefix of a longer host, plain http, and an address that already has a fragment. The key is
  // appended to the address, so accepting one of these would hand it to another site or garble it.
  for (std::string url : {"https://evil.example/d/x", "https://halvo.app@evil.example/d", "https://halvo.app.evil.example/",
                          "http://halvo.app/d/x", "https://halvo.app/d/x#k=old"}) {
    copied.clear();
    logs.clear();
    answers = {job("ready", url)};
    auto m = model();
    make(*m);
    EXPECT_TRUE(copied.empty()) << url;
    EXPECT_EQ(m->phase.get().failure.sentence, "Halvo Cloud didn't answer, so the link was not made.") << url;
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("not on the link pages' origin"), std::string::npos);
  }
  EXPECT_TRUE(cloudLinkURLAllowed("https://halvo.app/d/x?y=1", "https://halvo.app"));
  // Plain http passes for a loopback origin. Matching the configured origin is not enough on its
  // own, as the last check shows with http on another host.
  EXPECT_TRUE(cloudLinkURLAllowed("http://127.0.0.1:8080/d/x", "http://127.0.0.1:8080"));
  EXPECT_FALSE(cloudLinkURLAllowed("http://evil.example/d/x", "http://evil.example"));
}

TEST_F(CloudLinkTest, FailuresAndWhatTheyLeave) {
  // The same noAnswer(0, true) stands in two rows and reads differently by the call it hits:
  // listing the files or creating the job. An empty action means the failure offers no button, as
  // for a read-only account.
  struct Row {
    const char* what;
    std::function<void(CloudLinkTest&)> set;
    std::string sentence;
    std::optional<std::string> action;
  } rows[] = {
      {"no list", [](CloudLinkTest& t) { t.listFails = CloudCallFailure::noAnswer(0, true); },
       "Halvo Cloud didn't answer, so the link was not made.", "Try again"},
      {"folder", [](CloudLinkTest& t) { t.fileCount = 2; }, "A link shares one file, and this is a folder.", "Done"},
      {"read only", [](CloudLinkTest& t) { t.createFails = CloudCallFailure::refused(CloudRefusal{403, "read_only", {}}); },
       "Cloud is read-only, so new links wait. Links you already sent keep working until they end.", std::nullopt},
      {"offline", [](CloudLinkTest& t) { t.createFails = CloudCallFailure::noAnswer(0, true); },
       "This Mac is offline, so the link was not made.", "Try again"},
      {"ready without url", [](CloudLinkTest& t) { t.answers = {job("ready")}; },
       "The link could not be made: a part of the file did not copy on the server. Nothing was shared.", "Try again"},
      {"no key", [](CloudLinkTest& t) { t.hasKey = false; },
       "This Mac can't open the file's key right now, so the link was not copied. Try again in a moment.", "Try again"},
      {"short key", [](CloudLinkTest& t) { t.fileKey = platform::Bytes(31, 0); },
       "This Mac can't open the file's key right now, so the link was not copied. Try again in a moment.", "Try again"},
  };
  for (const auto& row : rows) {
    // Puts back everything a row may change, so each starts from a run that would succeed and its
    // failure comes from its own set().
    listFails.reset();
    createFails.reset();
    fileCount = 1;
    hasKey = true;
    fileKey = platform::Bytes(32, 0);
    answers = {job("ready", "https://halvo.app/d/1")};
    copied.clear();
    logs.clear();
    created.clear();
    // Has to come after the resets, which would undo it, and before make(), which reads the
    // fields.
    row.set(*this);
    auto m = model();
    make(*m);
    EXPECT_EQ(m->phase.get().kind, Case::failed) << row.what;
    EXPECT_EQ(m->phase.get().failure.sentence, row.sentence) << row.what;
    EXPECT_EQ(m->phase.get().failure.action, row.action) << row.what;
    EXPECT_EQ(logs, std::vector<std::string>{m->phase.get().failure.log}) << row.what;
    EXPECT_TRUE(copied.empty()) << row.what;
    EXPECT_TRUE(m->canMake()) << row.what;  // Try again starts afresh
  }
}

TEST_F(CloudLinkTest, LengthsAllowanceAndWords) {
  EXPECT_FALSE(model(0, std::nullopt)->canMake());
  // A week is the usual preselected length, but 7 days do not fit a maximum of 6, so the model
  // starts at an hour. Choosing the week by hand is possible and turns canMake() off.
  auto six = model(6);
  EXPECT_EQ(six->length.get(), CloudLinkLength::hour);
  EXPECT_TRUE(six->canMake());
  six->length = CloudLinkLength::week;
  EXPECT_FALSE(six->canMake());
  CloudWire::Usage used;
  used.readAllowance = 10;
  used.readUsed = 10;
  EXPECT_FALSE(model(30, used)->canMake());
  // An allowance of 0 does not block, even with 10 already used, while 10 used of 10 does.
  used.readAllowance = 0;
  EXPECT_TRUE(model(30, used)->canMake());

  std::vector<std::string> until;
  for (auto l : allCloudLinkLengths()) until.push_back(cloudLinkUntilText(l, kStart, "UTC"));
  // 30 days from 18 Dec is 17 Jan: 13 days to the month's end, then 17. That date and 18 Mar are
  // in 2027 as well, yet the year is written just for the one-year link.
  EXPECT_EQ(until, (std::vector<std::string>{"today at 15:05", "Sat 19 Dec at 14:05", "Fri 25 Dec at 14:05",
                                             "Sun 17 Jan at 14:05", "Thu 18 Mar at 14:05", "Sat 18 Dec 2027 at 14:05"}));
  EXPECT_EQ(cloudLinkUntilText(CloudLinkLength::hour, kStart + 9 * 3'600'000 + 25 * 60'000, "UTC"), "today at 0:30");
  // Without a known date for the allowance to return, the text falls back to "next month".
  auto wait = CloudLinkModel::waitText(std::nullopt, "UTC");
  EXPECT_NE(wait.sentence.find("until next month."), std::string::npos);
  EXPECT_EQ(wait.log, "Halvo Cloud: link waits until next month (this month's reading is used up)");
}

// The raw value is what goes to the server and the one text a length is read back from:
// its words, another case or a day count the server does not offer name none.
TEST(CloudLinkLengths, AreReadBackOnlyFromTheirSixRawValues) {
  std::vector<std::string> raw;
  for (CloudLinkLength length : allCloudLinkLengths()) {
    raw.emplace_back(toString(length));
    EXPECT_EQ(cloudLinkLengthFromString(toString(length)), length) << toString(length);
  }
  EXPECT_EQ(raw, (std::vector<std::string>{"1h", "1d", "1w", "30d", "90d", "1y"}));
  // "7d" and "365d" last as long as "1w" and "1y" and are still refused: the spelling decides, not
  // the duration.
  for (const char* text : {"", "1H", "1W", " 1d", "1d ", "2d", "7d", "365d", "1 week", "week", "days30", "1m"})
    EXPECT_EQ(cloudLinkLengthFromString(text), std::nullopt) << "[" << text << "]";
}

}  // namespace
}  // namespace halvo::test
