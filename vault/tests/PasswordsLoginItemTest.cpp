#include <gtest/gtest.h>

#include <functional>

#include "vault/PasswordsLoginDraft.hpp"
#include "vault/PasswordsLoginItem.hpp"
#include "vault/VaultItemPlaintext.hpp"
#include "platform/Result.hpp"

using namespace halvo;
using F = PasswordsLoginField;

namespace {

const std::string smallest =
    "{\"schema\":1,\"type\":\"login\",\"password\":\"p\",\"createdAt\":0,\"origin\":{\"via\":\"manual\",\"at\":0}";

platform::Result<PasswordsLoginItem, VaultItemError> readWith(std::string_view extra, std::string base = smallest) {
  std::string text = base + (extra.empty() ? "" : ",") + std::string(extra) + "}";
  auto json = VaultJSON::parse(text);
  EXPECT_TRUE(json) << text;
  return PasswordsLoginItem::fromVaultJSON(*json);
}

PasswordsLoginItem login(std::string password, std::int64_t stamp, const char* device) {
  auto l = *readWith("");
  l.password = std::move(password);
  for (auto& c : l.clocks) c = VaultHLCStamp{stamp, 0, device};
  return l;
}

}  // namespace

TEST(PasswordsLoginItem, SmallestRecordIsWrittenInFull) {
  auto l = readWith("");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->vaultJSON().encodedString(),
            "{\"schema\":1,\"type\":\"login\",\"title\":\"\",\"urls\":[],\"username\":\"\",\"password\":\"p\","
            "\"notes\":\"\",\"codeId\":null,\"history\":[],\"createdAt\":0,\"origin\":{\"via\":\"manual\",\"at\":0},"
            "\"lastUsed\":null,\"sortKey\":\"\",\"trashedAt\":null,\"conflict\":null,\"clock\":{}}");
}

TEST(PasswordsLoginItem, ReadingNamesTheFirstBadMember) {
  using E = VaultItemError;
  const std::string noPassword =
      "{\"schema\":1,\"type\":\"login\",\"createdAt\":0,\"origin\":{\"via\":\"manual\",\"at\":0}";
  EXPECT_EQ(readWith("", noPassword).error(), E::missing("password"));
  EXPECT_EQ(readWith("\"password\":null", noPassword).error(), E::invalid("password"));
  EXPECT_EQ(readWith("\"password\":\"" + std::string(1025, 'x') + "\"", noPassword).error(), E::invalid("password"));
  EXPECT_TRUE(readWith("\"password\":\"" + std::string(1024, 'x') + "\"", noPassword));
  EXPECT_EQ(readWith("", "{\"password\":\"p\",\"createdAt\":0").error(), E::invalid("origin"));
  std::string urls = "\"urls\":[";
  for (int i = 0; i < 33; ++i) urls += std::string(i ? "," : "") + "\"u\"";
  EXPECT_EQ(readWith(urls + "]").error(), E::invalid("urls"));
  EXPECT_EQ(readWith("\"urls\":[\"" + std::string(2049, 'u') + "\"]").error(), E::invalid("urls"));
  for (const char* bad : {"\"AAAAAAAAAAAAAAAAAAAAAA==\"", "\"AAAAAAAAAAAAAAAAAAAA+A\"", "\"AAAAAAAAAAAAAAAAAAAA\"", "5"})
    EXPECT_EQ(readWith(std::string("\"codeId\":") + bad).error(), E::invalid("codeId")) << bad;
  EXPECT_FALSE(readWith("\"codeId\":null")->codeId);
  EXPECT_EQ(readWith("\"clock\":null").error(), E::invalid("clock"));
  EXPECT_EQ(readWith("\"clock\":{\"password\":[1,2]}").error(), E::invalid("clock.password"));
  EXPECT_EQ(readWith("\"sortKey\":\"\xC3\xA9\"").error(), E::invalid("sortKey"));
  EXPECT_EQ(readWith("\"lastUsed\":{\"at\":1,\"browser\":\"" + std::string(33, 'b') + "\"}").error(),
            E::invalid("lastUsed"));
  EXPECT_EQ(readWith("\"trashedAt\":-1").error(), E::invalid("trashedAt"));
  EXPECT_EQ(readWith("\"history\":[{\"password\":\"o\",\"replacedAt\":1,\"by\":5}]").error(), E::invalid("history"));
}

TEST(PasswordsLoginItem, UnknownMembersSurviveInTheirPlaces) {
  auto l = readWith("\"clock\":{\"future\":1,\"title\":[1,0,\"d\"]},\"zz\":true,"
                    "\"history\":[{\"password\":\"o\",\"replacedAt\":1,\"extra\":2}],"
                    "\"lastUsed\":{\"at\":1,\"browser\":\"x\",\"dropped\":1}");
  ASSERT_TRUE(l);
  std::string text = l->vaultJSON().encodedString();
  EXPECT_NE(text.find("{\"password\":\"o\",\"replacedAt\":1,\"by\":null,\"extra\":2}"), std::string::npos);
  EXPECT_NE(text.find("\"clock\":{\"title\":[1,0,\"d\"],\"future\":1},\"zz\":true}"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
}

TEST(PasswordsLoginItem, HistoryNormalisesNewestFirst) {
  std::vector<PasswordsLoginPast> history = {{"X", 5, std::nullopt, {}}, {"cur", 7, std::nullopt, {}},
                                             {"X", 9, std::nullopt, {}}, {"B", 9, std::nullopt, {}}};
  auto n = PasswordsLoginItem::normalisedHistory(history, "cur");
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].password, "B");  // same time: smaller bytes first
  EXPECT_EQ(n[1].password, "X");
  EXPECT_EQ(n[1].replacedAt, 9);
}

TEST(PasswordsLoginItem, HistoryComparesPasswordsByCanonicalEquivalence) {
  const std::string composed = "caf\xC3\xA9";     // é as one code point
  const std::string decomposed = "cafe\xCC\x81";  // e + combining acute
  std::vector<PasswordsLoginPast> history = {{decomposed, 7, std::nullopt, {}}, {"Y", 5, std::nullopt, {}},
                                             {"Y\xCC\x81", 3, std::nullopt, {}}, {"\xC3\x9D", 8, std::nullopt, {}}};
  auto n = PasswordsLoginItem::normalisedHistory(history, composed);
  ASSERT_EQ(n.size(), 2u);  // the current password's other form is dropped; Ý twice is kept once
  EXPECT_EQ(n[0].password, "\xC3\x9D");
  EXPECT_EQ(n[0].replacedAt, 8);
  EXPECT_EQ(n[1].password, "Y");

  auto l = login(composed, 1, "d");
  l.history = {{decomposed, 1, std::nullopt, {}}};
  EXPECT_EQ(l.allPasswords().size(), 1u);
  EXPECT_TRUE(l.fitted(5).item.history.empty());
}

TEST(PasswordsLoginItem, FittingDropsOldestDownToTheFloor) {
  auto l = login("p", 1, "d");
  for (int i = 0; i < 8; ++i) l.history.push_back({std::string(800, static_cast<char>('a' + i)), 100 - i, std::nullopt, {}});
  auto fit = l.fitted(5);
  EXPECT_FALSE(fit.fits);
  EXPECT_EQ(fit.item.history.size(), 5u);
  auto all = l.fitted(0);
  EXPECT_TRUE(all.fits);
  EXPECT_LE(all.bytes, 4095);
  EXPECT_EQ(all.item.history.size(), 4u);
  EXPECT_EQ(all.item.history.back().replacedAt, 97);  // the oldest went first
}

TEST(PasswordsHistory, MergeNeverLosesAPassword) {
  using Case = PasswordsHistory::Outcome::Case;
  auto same = login("p1", 10, "A");
  auto outcome = PasswordsHistory::merge(same, same, 1000);
  ASSERT_EQ(outcome.kind, Case::merged);
  EXPECT_EQ(outcome.item, same);
  EXPECT_EQ(outcome.report, PasswordsHistory::Report{});

  auto other = same;
  other.createdAt = 5;
  other.origin = VaultJSON::object({});
  EXPECT_EQ(PasswordsHistory::merge(same, other, 1000).field, "createdAt");

  // X changed p1 to p2 and knows p1; Y still holds p1: nothing to record.
  auto x = login("p2", 20, "X");
  x.history = {{"p1", 20, "X", {}}};
  auto y = login("p1", 10, "Y");
  outcome = PasswordsHistory::merge(y, x, 1000);
  ASSERT_EQ(outcome.kind, Case::merged);
  EXPECT_EQ(outcome.item.password, "p2");
  EXPECT_FALSE(outcome.report.conflict);
  EXPECT_EQ(outcome.item.history.size(), 1u);

  // Concurrent changes to p2 and p3: the newer stays, the other goes to the history and
  // a conflict waits for the person.
  auto a = login("p2", 30, "A");
  auto b = login("p3", 40, "B");
  outcome = PasswordsHistory::merge(a, b, 1000);
  ASSERT_EQ(outcome.kind, Case::merged);
  EXPECT_EQ(outcome.item.password, "p3");
  ASSERT_EQ(outcome.item.history.size(), 1u);
  EXPECT_EQ(outcome.item.history[0].password, "p2");
  EXPECT_EQ(outcome.item.history[0].replacedAt, 40);
  EXPECT_EQ(outcome.item.history[0].by, "B");
  ASSERT_TRUE(outcome.item.conflict);
  EXPECT_EQ(outcome.item.conflict->other, "p2");
  EXPECT_TRUE(outcome.report.conflict);

  // A held change of the second copy: the first password stays, the held one is kept.
  auto ahead = login("p9", 1000 + 86400001, "Z");
  outcome = PasswordsHistory::merge(a, ahead, 1000);
  ASSERT_EQ(outcome.kind, Case::merged);
  EXPECT_EQ(outcome.item.password, "p2");
  EXPECT_FALSE(outcome.report.conflict);
  EXPECT_NE(std::find(outcome.report.held.begin(), outcome.report.held.end(), F::password), outcome.report.held.end());
  ASSERT_FALSE(outcome.item.history.empty());
  EXPECT_EQ(outcome.item.history[0].password, "p9");
  EXPECT_EQ(outcome.item.history[0].replacedAt, 1000);
  // Folding passes the largest time: nothing is ever held.
  EXPECT_TRUE(PasswordsHistory::merge(a, ahead, VaultJSON::maxInteger).report.held.empty());

  // A change ahead whose last use and conflict differ only in Unicode normal form holds
  // nothing back: they are the same values.
  auto used = login("p2", 30, "A");
  used.lastUsed = PasswordsLoginUse{5, "Caf\u00e9"};
  used.conflict = PasswordsLoginConflict{{30, 0, "A"}, {20, 0, "B"}, {30, 0, "A"}, "\u00c5ngstr\u00f6m", false};
  auto later = login("p2", 1000 + 86400001, "A");
  later.lastUsed = PasswordsLoginUse{5, "Cafe\u0301"};
  later.conflict = PasswordsLoginConflict{{30, 0, "A"}, {20, 0, "B"}, {30, 0, "A"}, "A\u030angstro\u0308m", false};
  outcome = PasswordsHistory::merge(used, later, 1000);
  ASSERT_EQ(outcome.kind, Case::merged);
  for (auto field : {F::lastUsed, F::conflict})
    EXPECT_EQ(std::find(outcome.report.held.begin(), outcome.report.held.end(), field), outcome.report.held.end())
        << "a value in another normal form was held back";
}

namespace halvo {
namespace {

TEST(PasswordsLoginItem, AnAbsentAndAnEmptyDeviceGoOnToTheEncodings) {
  PasswordsLoginPast absent{"pw", 5, std::nullopt, {}};
  PasswordsLoginPast empty{"pw", 5, std::string(), {}};
  // Exactly one of the two comes first, by their encoded forms.
  EXPECT_NE(PasswordsLoginPast::historyOrder(absent, empty), PasswordsLoginPast::historyOrder(empty, absent));
  EXPECT_FALSE(PasswordsLoginPast::historyOrder(absent, absent));
  PasswordsLoginPast named{"pw", 5, std::string("dev"), {}};
  EXPECT_TRUE(PasswordsLoginPast::historyOrder(absent, named));
  EXPECT_FALSE(PasswordsLoginPast::historyOrder(named, empty));
}

TEST(PasswordsLoginItem, TwoFormsOfOnePasswordAreOrderedByTheirDevice) {
  // NFC sorts after NFD by bytes; as one password the device decides instead.
  PasswordsLoginPast composed{"caf\xC3\xA9", 5, std::string("a"), {}};
  PasswordsLoginPast decomposed{"cafe\xCC\x81", 5, std::string("b"), {}};
  EXPECT_TRUE(PasswordsLoginPast::historyOrder(composed, decomposed));
  EXPECT_FALSE(PasswordsLoginPast::historyOrder(decomposed, composed));
  // Kept once, the entry the order puts first.
  auto n = PasswordsLoginItem::normalisedHistory({decomposed, composed}, "now");
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].by, "a");
}

TEST(PasswordsLoginItem, ALocalPasswordChangeMovesTheOldOneToHistoryAndSettlesAConflict) {
  PasswordsLoginItem item;
  item.password = "old";
  item.conflict = PasswordsLoginConflict{};
  VaultHLCStamp stamp{100, 0, "dev"};
  item.changePassword("old", stamp, 100);
  EXPECT_TRUE(item.history.empty());
  EXPECT_TRUE(item.conflict);
  // The same password in another normal form is no change either.
  item.password = "caf\xC3\xA9";
  item.changePassword("cafe\xCC\x81", stamp, 100);
  EXPECT_TRUE(item.history.empty());
  EXPECT_TRUE(item.conflict);
  EXPECT_EQ(item.password, "caf\xC3\xA9");
  item.password = "old";
  item.changePassword("new", stamp, 100);
  ASSERT_EQ(item.history.size(), 1u);
  EXPECT_EQ(item.history[0].password, "old");
  EXPECT_EQ(item.history[0].by, "dev");
  EXPECT_FALSE(item.conflict);
  EXPECT_EQ(item.clock(PasswordsLoginField::conflict), stamp);
  EXPECT_EQ(item.clock(PasswordsLoginField::password), stamp);
  item.changePassword("newer", VaultHLCStamp{101, 0, ""}, 101);
  EXPECT_EQ(item.history.front().by, std::nullopt);
}

TEST(PasswordsLoginItem, OriginsReadAsSources) {
  auto origin = [](VaultJSON::Object o) {
    PasswordsLoginItem item;
    item.createdAt = 7;
    item.origin = VaultJSON::object(std::move(o));
    return item.source();
  };
  auto t = [](const char* s) { return VaultJSON::text(s); };
  EXPECT_EQ(origin({{"via", t("generated")}}), PasswordsSource::generated());
  EXPECT_EQ(origin({{"via", t("browser")}, {"browser", t("Chrome")}}),
            PasswordsSource::savedInBrowser(PasswordsBrowser::other));
  EXPECT_EQ(origin({{"via", t("import")}, {"format", t("bitwardenJSON")}, {"at", VaultJSON::integer(9)}}),
            PasswordsSource::imported(PasswordsImportFormat::bitwardenJSON, 9));
  EXPECT_EQ(origin({{"via", t("import")}, {"format", t("bitwardenJSON")}}),
            PasswordsSource::imported(PasswordsImportFormat::bitwardenJSON, 7));
  EXPECT_EQ(origin({{"via", t("import")}, {"format", t("1pux")}}), PasswordsSource::manual());
  EXPECT_EQ(origin({{"via", VaultJSON::integer(1)}}), PasswordsSource::manual());
}

}  // namespace
}  // namespace halvo

// Each of a login's limits: the value at it is read, one past it names its member.
TEST(PasswordsLoginItem, LimitsAtTheirEdges) {
  using E = VaultItemError;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  auto text = [](std::size_t n, char c = 'a') { return "\"" + std::string(n, c) + "\""; };
  auto urls = [&](std::size_t count, std::size_t bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + text(bytes, 'u');
    return out + "]";
#pragma GCC diagnostic pop
  };
  auto used = [&](std::size_t n) { return "{\"at\":1,\"browser\":" + text(n) + "}"; };
  auto past = [&](std::size_t n) { return "[{\"password\":" + text(n) + ",\"replacedAt\":1}]"; };
  struct Case {
    std::string key, atLimit, pastLimit;
  };
  const Case cases[] = {
      {"title", text(kMaxLoginTitleBytes), text(kMaxLoginTitleBytes + 1)},
      {"username", text(kMaxLoginUsernameBytes), text(kMaxLoginUsernameBytes + 1)},
      {"notes", text(kMaxLoginNotesBytes), text(kMaxLoginNotesBytes + 1)},
      {"urls", urls(kMaxLoginURLCount, 1), urls(kMaxLoginURLCount + 1, 1)},
      {"urls", urls(1, kMaxLoginURLBytes), urls(1, kMaxLoginURLBytes + 1)},
      {"lastUsed", used(kMaxLoginBrowserBytes), used(kMaxLoginBrowserBytes + 1)},
      {"sortKey", text(kMaxSortKeyBytes), text(kMaxSortKeyBytes + 1)},
      {"history", past(kMaxLoginPasswordBytes), past(kMaxLoginPasswordBytes + 1)},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(readWith("\"" + c.key + "\":" + c.atLimit)) << c.key;
    auto refused = readWith("\"" + c.key + "\":" + c.pastLimit);
    ASSERT_FALSE(refused) << c.key;
    EXPECT_EQ(refused.error(), E::invalid(c.key)) << c.key;
  }
}

// The fitting step counts the stored form without building it: the count must be the
// stored form's length for every member kind, escapes and unknown members included.
TEST(PasswordsLoginItem, CountedSizeIsTheStoredFormsLength) {
  struct Case {
    const char* name;
    std::function<void(PasswordsLoginItem&)> change;
  };
  const std::vector<Case> cases = {
      {"smallest", [](PasswordsLoginItem&) {}},
      {"escapes and controls",
       [](PasswordsLoginItem& l) {
         l.title = "a\"b\\c\nd\te\x01\x1f/\x7f";
         l.notes = std::string("\x08\x0c\x0d", 3) + "\xc3\xa9\xf0\x9f\x94\x91";
       }},
      {"urls, code id, use, trash",
       [](PasswordsLoginItem& l) {
         l.urls = {"https://a.example", "https://b.example/\"x\""};
         l.codeId = platform::Bytes(16, 0xAB);
         l.lastUsed = PasswordsLoginUse{-12, "Chrome"};
         l.trashedAt = 9007199254740991;
         l.createdAt = -1;
       }},
      {"history, conflict, clocks",
       [](PasswordsLoginItem& l) {
         l.history = {{"old\n", 5, std::string("dev"), {}}, {"older", 4, std::nullopt, {{"x", VaultJSON::boolean(false)}}}};
         l.conflict = PasswordsLoginConflict{{1, 2, "a"}, {3, 4, "b"}, {5, 6, ""}, "lost", true};
         l.clock(PasswordsLoginField::password) = VaultHLCStamp{1700000000000, 3, "dev\"ice"};
       }},
      {"unknown members",
       [](PasswordsLoginItem& l) {
         l.unknownFields = {{"future", VaultJSON::array({VaultJSON::null(), VaultJSON::integer(7), VaultJSON::text("t")})},
                            {"e\u00e9", VaultJSON::object({})}};
         l.unknownClocks = {{"future", VaultJSON::array({})}};
       }},
  };
  for (const auto& c : cases) {
    auto l = login("p", 1, "d");
    c.change(l);
    EXPECT_EQ(l.encodedSize(), l.vaultJSON().encoded().size()) << c.name;
  }
}
