/*
 * Pins down what the Cloud screen shows by calling plain functions with hand-built shelf items and
 * accounts and comparing whole strings, orders or optionals. Nothing here touches a server or the
 * system clock: "now" is the fixed kNow, and the time zone is passed in by name. Small builders
 * fill in an item, an account or a failure, and each test changes just the fields its rule depends
 * on. The larger tests run a local table of cases in one loop, with a label in the output to tell
 * which row failed. Since expected texts are compared character by character, a change of wording,
 * spacing or rounding in the rules has to be made here too.
 */
#include <gtest/gtest.h>

#include <limits>

#include "cloud/CloudScreenRules.hpp"
#include "cloud/CloudText.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/tests/ScopedLocale.hpp"

namespace halvo::test {
namespace {

constexpr std::int64_t kDay = kCloudDayMilliseconds;
// Sun 27 Dec 2026 09:05 UTC.
constexpr std::int64_t kNow = 1'798'362'300'000;
// The separator between the parts of a line: a middle dot with an ordinary space on both sides.
const std::string kDot = " \u00B7 ";
// A no-break space looks like a plain one in source, so it is spelled out by name. The allowance
// is expected with it ("100", kNbsp, "GB"), while the used and free sizes beside it have an
// ordinary space.
const std::string kNbsp = "\u00A0";

// Builds a shelf item that is kept and counts one file unless told otherwise. A name of nullopt
// stands for a name that could not be unlocked, and a keptAt of nullopt for an item with no known
// keeping time.
CloudShelfItem item(std::string id, std::optional<std::string> name, std::int64_t bytes, std::optional<std::int64_t> keptAt,
                    std::string state = "kept") {
  CloudShelfItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.bytes = bytes;
  i.keptAt = keptAt;
  i.state = std::move(state);
  i.files = 1;
  return i;
}

// Reduces a list to its ids in order, so one comparison checks both which items were let through
// and how they were sorted.
std::vector<std::string> ids(const std::vector<CloudShelfItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

// Ties fall back to the name and then to the list order. Under newest, a and b share time 100, and
// "Report 9.pdf" goes before "report 10.pdf" because digits compare as numbers and case is
// ignored; d and e are equal in both and stay as listed. Item c has no time and goes last, and the
// trashed f is left out although it is the biggest.
TEST(CloudScreenRules, SortOrdersBreakTiesByNameThenListOrder) {
  std::vector<CloudShelfItem> items{
      item("a", "report 10.pdf", 5, 100),      item("b", "Report 9.pdf", 5, 100),  item("c", "zeta", 9, std::nullopt),
      item("d", "same", 1, 50),               item("e", "same", 1, 50),            item("f", "gone", 99, 200, "trashed"),
      item("AAAA", std::nullopt, 2, 300),
  };
  struct Case {
    CloudSort sort;
    std::vector<std::string> order;
  } cases[] = {
      // "Name locked (0000)" sorts among the names by its own text.
      {CloudSort::newest, {"AAAA", "b", "a", "d", "e", "c"}},
      {CloudSort::biggest, {"c", "b", "a", "AAAA", "d", "e"}},
      {CloudSort::name, {"AAAA", "b", "a", "d", "e", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(cloudKeptList(items, "", c.sort)), c.order) << toString(c.sort);
  // The newest-kept helper has to agree with the newest sort, ties included, so it is checked
  // against the same expected row.
  EXPECT_EQ(ids(cloudNewestKept(items)), cases[0].order);
}

// Each sort must survive the trip to its word and back. Words are matched exactly: other case, a
// stray space or an unknown word gives nullopt, not a default sort.
TEST(CloudScreenRules, SortsAreReadOnlyFromTheirThreeWords) {
  std::vector<std::string> words;
  for (CloudSort sort : kAllCloudSorts) {
    words.emplace_back(toString(sort));
    EXPECT_EQ(cloudSortFromString(toString(sort)), sort);
  }
  EXPECT_EQ(words, (std::vector<std::string>{"newest", "biggest", "name"}));
  for (const char* text : {"", "Name", "name ", " newest", "oldest", "size", "Biggest"})
    EXPECT_EQ(cloudSortFromString(text), std::nullopt) << text;
}

// Names are ordered the user's way: in Swedish Ä is a letter after Z, elsewhere an A.
// The C locale orders as the root does, not by code points.
TEST(CloudScreenRules, TheNameOrderIsTheUsersLocales) {
  const std::vector<CloudShelfItem> items{item("z", "Zebra", 1, 1), item("a", "Ärlig", 1, 1), item("p", "apple 10", 1, 1),
                                          item("q", "Apple 9", 1, 1)};
  // Apart from the accent rule, "Apple 9" comes before "apple 10" in each locale, since 9 is less
  // than 10. Only the places of z and a trade, and only for Swedish.
  struct Case {
    const char* locale;
    std::vector<std::string> order;
  } cases[] = {
      {"en_US", {"q", "p", "a", "z"}},
      {"de_DE", {"q", "p", "a", "z"}},
      {"sv_SE", {"q", "p", "z", "a"}},
      {"en_US_POSIX", {"q", "p", "a", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // Holds for one turn of the loop, so the index below is built and used under the same locale
    // as the list it is compared with.
    platform::testing::ScopedLocale locale(c.locale);
    EXPECT_EQ(ids(cloudKeptList(items, "", CloudSort::name)), c.order);
    CloudNameIndex names;
    // The overload that takes an index must give the same order as the one without it.
    EXPECT_EQ(ids(cloudKeptList(items, "", CloudSort::name, names)), c.order);
    // Checks the comparison itself next to the sort: "Zebra" is less than "Ärlig" in Swedish and
    // not in the other three locales.
    EXPECT_EQ(platform::finderCompare("Zebra", "Ärlig") < 0, std::string(c.locale) == "sv_SE");
  }
}

// A locked item can be listed but not searched for. The placeholder shown for it, "Name locked
// (0000)", must not match a query, or typing "name" would turn up items whose real names are
// unknown.
TEST(CloudScreenRules, SearchIgnoresCaseAndAccentsAndNeverFindsLockedNames) {
  std::vector<CloudShelfItem> items{item("a", "Café Notes.txt", 1, 3), item("b", "cafe plan", 1, 2), item("AAAA", std::nullopt, 1, 1)};
  // The query is trimmed at both ends before matching, so "  CAFE\n" searches for "cafe" and finds
  // the accented name as well.
  EXPECT_EQ(ids(cloudKeptList(items, "  CAFE\n", CloudSort::newest)), (std::vector<std::string>{"a", "b"}));
  // A query of nothing but white space counts as no query: the whole list comes back, the locked
  // item included.
  EXPECT_EQ(ids(cloudKeptList(items, " \t ", CloudSort::newest)), (std::vector<std::string>{"a", "b", "AAAA"}));
  EXPECT_TRUE(cloudKeptList(items, "Name locked", CloudSort::newest).empty());
}

// The screen keeps one index across listings and keystrokes: it answers as a fresh one
// would, follows renames, and holds no more than the listing's names and a few spare.
TEST(CloudScreenRules, ANameIndexKeptAcrossListingsAnswersAsAFreshOne) {
  CloudNameIndex names;
  std::vector<CloudShelfItem> items{item("a", "Report 10.pdf", 1, 3), item("b", "report 9.pdf", 2, 3), item("c", "Café", 3, 1),
                                    item("AAAA", std::nullopt, 4, 2)};
  // Twelve combinations share one index, so anything an earlier sort or query left in it would
  // show as a difference from the call that has no index.
  for (CloudSort sort : {CloudSort::newest, CloudSort::biggest, CloudSort::name})
    for (const char* query : {"", "report", "CAFE", "x"}) {
      SCOPED_TRACE(std::string(toString(sort)) + " " + query);
      EXPECT_EQ(ids(cloudKeptList(items, query, sort, names)), ids(cloudKeptList(items, query, sort)));
    }
  // The id stays the same and only the name changes. An index that looked names up by id alone
  // would still find "cafe" here and miss "tea".
  items[2].name = "Tea";  // renamed on another Mac
  EXPECT_TRUE(cloudKeptList(items, "cafe", CloudSort::name, names).empty());
  EXPECT_EQ(ids(cloudKeptList(items, "tea", CloudSort::name, names)), (std::vector<std::string>{"c"}));
  // Each round brings in a name not seen before while the list stays at four items. An index that
  // kept old names would end with more than 2,000 entries.
  for (int listing = 0; listing < 2'000; ++listing) {
    items[2].name = "Draft " + std::to_string(listing);
    cloudKeptList(items, "", CloudSort::name, names);
  }
  // The bound is loose on purpose of the rule: it allows some spare names but not growth with the
  // number of listings.
  EXPECT_LT(names.size(), 300u);
}

// The runs joined together give back the original name, with its own case and accents; the flag
// says whether a run is a hit. Matching is done on a folded form, so positions must be mapped
// back: in "Cafe" plus a combining accent the query has four letters, but the hit covers five code
// points.
TEST(CloudScreenRules, NameRunsMarkEveryHitInTheOriginalText) {
  using Runs = std::vector<CloudNameRun>;
  EXPECT_EQ(cloudNameRuns("Café café", " CAFE "), (Runs{{"Café", true}, {" ", false}, {"café", true}}));
  EXPECT_EQ(cloudNameRuns("Report.pdf", "port"), (Runs{{"Re", false}, {"port", true}, {".pdf", false}}));
  // A blank query marks nothing, and the name comes back as one plain run.
  EXPECT_EQ(cloudNameRuns("Report.pdf", "  "), (Runs{{"Report.pdf", false}}));
  EXPECT_EQ(cloudNameRuns("abc", "x"), (Runs{{"abc", false}}));
  // A decomposed accent stays with its letter.
  EXPECT_EQ(cloudNameRuns("Cafe\u0301!", "cafe"), (Runs{{"Cafe\u0301", true}, {"!", false}}));
}

// Covers the one-line texts under items and lists. An item kept on the current day shows its time,
// an older one its date: an hour before 9:05 gives "today at 8:05", and two days before gives "Fri
// 25 Dec".
TEST(CloudScreenRules, LinesAndSummaries) {
  CloudShelfItem file = item("a", "a.txt", 2'400'000, kNow - 3'600'000);
  CloudShelfItem folder = item("b", "Photos", 1'000, kNow - 2 * kDay);
  folder.isFolder = true;
  folder.files = 1;
  EXPECT_EQ(cloudItemSubLine(file, kNow, "UTC"), "2.4 MB" + kDot + "Kept today at 8:05");
  EXPECT_EQ(cloudItemSubLine(folder, kNow, "UTC"), "1 KB" + kDot + "1 item" + kDot + "Kept Fri 25 Dec");
  // Just after midnight in Tokyo the same moment is another day.
  EXPECT_EQ(cloudKeptWhen(kNow - 3'600'000, kNow, "Asia/Tokyo"), "Kept today at 17:05");
  // Today means the same calendar day, not the last 24 hours: ten hours before 9:05 is 23:05 on
  // the day before, so the date is shown.
  EXPECT_EQ(cloudDayWhen(kNow - 10 * 3'600'000, kNow, "UTC"), "Sat 26 Dec");
  EXPECT_EQ(cloudDayWhen(kNow, kNow, "UTC"), "Today at 9:05");
  EXPECT_EQ(cloudDayWhen(std::nullopt, kNow, "UTC"), std::nullopt);

  CloudShelfItem empty = item("c", "none", 0, std::nullopt);
  // This item reports no files, yet the summary below expects 3 files for 1, 1 and 0: an item
  // counts as at least one.
  empty.files = 0;
  EXPECT_EQ(cloudListSummary({file, folder, empty}), "3 items" + kDot + "3 files");
  // The trash summary picks out trashed items itself, so a list holding just a kept file reads as
  // empty.
  EXPECT_EQ(cloudTrashSummary({file}), "Empty");
  CloudShelfItem trashed = item("d", "old", 1'500'000, kNow - 40 * kDay, "trashed");
  trashed.trashedAt = kNow - kDay;
  trashed.backUntil = kNow + 29 * kDay;
  EXPECT_EQ(cloudTrashSummary({file, trashed}), "1 item" + kDot + "1.5 MB");
  EXPECT_EQ(cloudTrashedSubLine(trashed, "UTC"), "1.5 MB" + kDot + "Deleted Sat 26 Dec" + kDot + "Back until Mon 25 Jan");
  EXPECT_EQ(cloudPickedSummary({}), "Nothing picked yet");
  // A selection is summed whatever the state of its items: 2.4 MB kept and 1.5 MB trashed make 3.9
  // MB.
  EXPECT_EQ(cloudPickedSummary({file, trashed}), "2 items" + kDot + "3.9 MB");
}

// Storage is freed 30 days after keeping, not after deleting. Kept 10 days ago leaves 20 days, and
// 27 December plus 20 is 16 January.
TEST(CloudScreenRules, DeletedItemsCountThirtyDaysAfterTheyWereKept) {
  CloudShelfItem recent = item("a", "Plan.key", 3'000'000, kNow - 10 * kDay, "trashed");
  EXPECT_EQ(cloudFreesAt(recent, kNow), kNow + 20 * kDay);
  EXPECT_EQ(cloudDeleteNowLine(recent, kNow, "UTC"), "Delete now frees Sat 16 Jan");
  CloudDeleteConfirm c = cloudDeleteNowConfirm(recent, kNow, "UTC");
  EXPECT_EQ(c.title, "Delete Plan.key for good?");
  EXPECT_EQ(c.message,
            "It can't be put back. Its 3.0 MB frees Sat 16 Jan, 30 days after it was kept, and counts toward storage until "
            "then. Touch ID comes next.");

  CloudShelfItem old = item("AAAA", std::nullopt, 3'000'000, kNow - 40 * kDay, "trashed");
  // Forty days is past the 30, so the result is held at now instead of lying ten days back, and
  // the texts switch to "at once".
  EXPECT_EQ(cloudFreesAt(old, kNow), kNow);
  EXPECT_EQ(cloudDeleteNowLine(old, kNow, "UTC"), "Delete now frees at once");
  EXPECT_EQ(cloudDeleteNowConfirm(old, kNow, "UTC").message,
            "It can't be put back. Its 3.0 MB frees at once: it was kept over 30 days ago. Touch ID comes next.");
  EXPECT_EQ(cloudDeleteNowConfirm(old, kNow, "UTC").title, "Delete Name locked (0000) for good?");

  old.freesAt = kNow + kDay;  // the service's day wins
  EXPECT_EQ(cloudFreesAt(old, kNow), kNow + kDay);
  CloudShelfItem noTime = item("b", "b", 1, std::nullopt, "trashed");
  // With no keeping time the full 30 days are counted from now, the latest day the rule can give
  // for something already kept.
  EXPECT_EQ(cloudFreesAt(noTime, kNow), kNow + 30 * kDay);
}

// Server figures near the 64-bit bounds hold there instead of wrapping.
TEST(CloudScreenRules, SumsAndDaysHoldAtTheBounds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::optional<std::int64_t> keptAt;
    std::int64_t frees;
  } cases[] = {
      {kMax, kMax},
      {kMax - 30 * kDay + 1, kMax},
      {kMax - 30 * kDay, kMax},
      {kMax - 31 * kDay, kMax - kDay},
      {kMin, kNow},  // long before 1970: frees at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.keptAt);
    CloudShelfItem far = item("a", "far", 1, c.keptAt, "trashed");
    EXPECT_EQ(cloudFreesAt(far, kNow), c.frees);
  }
  CloudShelfItem future = item("a", "far", 1, kMax, "trashed");
  // A date too far off to add to must still read as lying in the future, and must not wrap round
  // to a past one.
  EXPECT_NE(cloudDeleteNowLine(future, kNow, "UTC"), "Delete now frees at once");

  CloudShelfItem huge = item("a", "huge", kMax, kNow, "trashed");
  CloudShelfItem more = item("b", "more", kMax, kNow, "trashed");
  CloudShelfItem owed = item("c", "owed", kMin, kNow, "trashed");
  EXPECT_EQ(cloudBytesTotal({huge, more}), kMax);
  EXPECT_EQ(cloudBytesTotal({owed, owed}), kMin);
  // The sum is held only where it leaves the range: kMax plus kMin fits, and comes out exactly as
  // -1.
  EXPECT_EQ(cloudBytesTotal({huge, owed}), -1);
  EXPECT_EQ(cloudTrashSummary({huge, more}), "2 items" + kDot + formatByteCount(kMax));
  EXPECT_EQ(cloudPickedSummary({huge, more}), "2 items" + kDot + formatByteCount(kMax));
  huge.files = more.files = kMax;
  // Both items are trashed and still counted, so cloudListSummary takes the list as given and
  // leaves filtering to its caller. The file count stops at the bound just as bytes do.
  EXPECT_EQ(cloudListSummary({huge, more}), "2 items" + kDot + "9,223,372,036,854,775,807 files");
}

// A finished keep drops out of view once the listing contains its item, so the item isn't shown
// twice. Until then it stays, and a keep in another stage stays even if its id is already listed.
TEST(CloudScreenRules, KeepRowAndUploadedLine) {
  CloudKeepProgress p;
  p.itemId = "item";
  p.stage = CloudKeepProgress::Stage::kept;
  p.realBytes = 2'000'000;
  std::vector<CloudShelfItem> listed{item("item", "x", 1, 1)};
  EXPECT_EQ(cloudVisibleKeep(p, listed), std::nullopt);
  EXPECT_EQ(cloudVisibleKeep(p, {}), p);
  p.stage = CloudKeepProgress::Stage::upload;
  EXPECT_EQ(cloudVisibleKeep(p, listed), p);
  EXPECT_EQ(cloudVisibleKeep(std::nullopt, listed), std::nullopt);
  EXPECT_EQ(cloudUploadedLine(p), "Uploaded and checked, 2.0 MB in Cloud");
  p.isFolder = true;
  p.files = 12;
  EXPECT_EQ(cloudUploadedLine(p), "Uploaded and checked: 12 items, 2.0 MB in Cloud");
}

// Builds an account from its storage figures alone; hold and read-only keep their defaults and are
// set by the tests that need them.
CloudWire::Me account(std::int64_t quota, std::int64_t kept, std::int64_t trash = 0, std::int64_t pending = 0,
                      std::int64_t reserved = 0) {
  CloudWire::Me me;
  me.ent.quotaBytes = quota;
  me.usage.keptBytes = kept;
  me.usage.trashBytes = trash;
  me.usage.pendingFreeBytes = pending;
  me.usage.reservedBytes = reserved;
  return me;
}

TEST(CloudScreenRules, StorageMeter) {
  // Without a quota there is nothing to measure against, and no meter.
  EXPECT_EQ(cloudStorageSummary(account(0, 5)), std::nullopt);

  auto s = *cloudStorageSummary(account(100'000'000'000, 95'500'000'000));
  EXPECT_EQ(s.left, "95.5 GB of 100" + kNbsp + "GB");
  EXPECT_EQ(s.right, "4.5 GB free");
  EXPECT_TRUE(s.warn);
  EXPECT_DOUBLE_EQ(s.keptFraction, 0.955);
  EXPECT_EQ(s.legend, (std::vector<std::string>{"Kept 95.5 GB", "Free 4.5 GB"}));

  // Counted bytes are 60 + 2 + 1 = 63 GB but 70 GB are reserved, so free is 100 - 70 = 30 GB.
  s = *cloudStorageSummary(account(100'000'000'000, 60'000'000'000, 2'000'000'000, 1'000'000'000, 70'000'000'000));
  EXPECT_EQ(s.right, "30.0 GB free");  // against the larger of counted and reserved
  EXPECT_FALSE(s.warn);
  EXPECT_EQ(s.key, "60.0 GB kept" + kDot + "2.0 GB recently deleted" + kDot + "1.0 GB deleted, frees within 30 days");
  EXPECT_EQ(s.legend, (std::vector<std::string>{"Kept 60.0 GB", "Recently deleted 2.0 GB",
                                                "Deleted, still counting 1.0 GB", "Free 30.0 GB"}));
  // The trash share takes in what is deleted but still counting: (2 + 1) of 100 GB.
  EXPECT_DOUBLE_EQ(s.trashFraction, 0.03);

  // 90 + 15 = 105 GB against 100: the text says 5 GB over, while the two shares are limited to a
  // sum of 1 so the bar doesn't run past its end.
  s = *cloudStorageSummary(account(100'000'000'000, 90'000'000'000, 15'000'000'000));
  EXPECT_EQ(s.right, "5.0 GB over");
  EXPECT_EQ(s.legend.back(), "Over by 5.0 GB");
  EXPECT_TRUE(s.warn);
  EXPECT_DOUBLE_EQ(s.keptFraction + s.trashFraction, 1.0);

  CloudWire::Me locked = account(100'000'000'000, 1);
  locked.readOnly = CloudWire::ReadOnly{"billing", std::nullopt};
  s = *cloudStorageSummary(locked);
  // Read-only replaces the free figure and warns even with one byte used.
  EXPECT_EQ(s.right, "Read-only");
  EXPECT_TRUE(s.warn);
  EXPECT_EQ(cloudAllowanceText(1'500'000'000), "1.5" + kNbsp + "GB");
}

TEST(CloudScreenRules, ReadingMeter) {
  CloudWire::Me me;
  EXPECT_EQ(cloudReadAllowanceSummary(me, "UTC"), std::nullopt);
  me.usage.readAllowance = 200'000'000'000;
  me.usage.readUsed = 12'340'000'000;
  me.usage.readResetsAt = kNow + 5 * kDay;
  auto r = *cloudReadAllowanceSummary(me, "UTC");
  EXPECT_EQ(r.value, "12.3 of 200" + kNbsp + "GB");
  EXPECT_EQ(r.resets, "resets Fri 1 Jan");
  EXPECT_FALSE(r.warn);
  me.usage.readUsed = me.usage.readAllowance;
  r = *cloudReadAllowanceSummary(me, "UTC");
  EXPECT_DOUBLE_EQ(r.fraction, 1.0);
  EXPECT_TRUE(r.warn);
  // A negative count from the server is shown as zero.
  me.usage.readUsed = -5;
  EXPECT_EQ(cloudReadAllowanceSummary(me, "UTC")->value, "0.0 of 200" + kNbsp + "GB");
}

// The sentence and button are fixed dummy words, so a table row expecting "sentence" proves that
// the banner passed on the failure's own text instead of writing one.
CloudFailure failureOf(CloudFailure::Kind kind, std::string log) {
  CloudFailure f;
  f.kind = kind;
  f.sentence = "sentence";
  f.actionTitle = "Button";
  f.log = std::move(log);
  return f;
}

// At most one banner is shown, and rows that set several problems at once fix which wins: an
// account that didn't load, then a key or list failure, then hold, read-only, locked names, and
// last of all low space.
TEST(CloudScreenRules, BannerRulesInOrder) {
  const CloudBanner::Act retry{CloudBanner::Act::Case::retryNow};
  const CloudBanner::Act settings{CloudBanner::Act::Case::cloudSettings};
  CloudWire::Me roomy = account(100'000'000'000, 1);
  CloudWire::Me held = roomy;
  // Both hold and read-only are set, so this account can show that hold comes first.
  held.hold = true;
  held.readOnly = CloudWire::ReadOnly{"over", std::nullopt};
  CloudWire::Me readOnly = roomy;
  readOnly.readOnly = CloudWire::ReadOnly{"billing", std::nullopt};
  // Reserved bytes alone use up the space here. Exactly 10 of 100 GB free stays quiet; the next
  // account has 9.5 GB free, which is under a tenth, and warns.
  CloudWire::Me tenth = account(100'000'000'000, 0, 0, 0, 90'000'000'000);
  CloudWire::Me nearly = account(100'000'000'000, 0, 0, 0, 90'500'000'000);
  CloudWire::Me noQuota = account(0, 0);
  // Ends in a closing parenthesis because the retry time is written inside it: "(HTTP 503)"
  // becomes "(HTTP 503; retry at 9:06)".
  CloudFailure list = failureOf(CloudFailure::Kind::server, "Halvo Cloud: list failed (HTTP 503)");
  CloudFailure noKey = failureOf(CloudFailure::Kind::noKey, "Halvo Cloud: no key");
  CloudFailure names = failureOf(CloudFailure::Kind::noKey, "Halvo Cloud: names locked");
  const std::int64_t retryAt = kNow + 60'000;

  struct Case {
    const char* what;
    std::optional<CloudWire::Me> me;
    std::optional<CloudFailure> failure;
    std::optional<std::int64_t> retryAt;
    std::optional<CloudFailure> nameProblem;
    std::optional<CloudCallFailure> meFailure;
    std::optional<std::string> sentence;
    std::optional<CloudBanner::Act> act;
    std::string log;
  } cases[] = {
      {"account offline", std::nullopt, list, std::nullopt, std::nullopt, CloudCallFailure::noAnswer(0, true),
       "Halvo can't reach Halvo Cloud: this Mac looks offline. Your files are safe; try again once you're online.", retry,
       "Halvo Cloud: the Cloud screen could not load the account (" + CloudCallFailure::noAnswer(0, true).description() + ")"},
      {"account 404", std::nullopt, std::nullopt, std::nullopt, std::nullopt, CloudCallFailure::noAnswer(404),
       "Halvo Cloud isn't open on the server yet. Nothing of yours is affected; try again later.", retry,
       "Halvo Cloud: the Cloud screen could not load the account (" + CloudCallFailure::noAnswer(404).description() + ")"},
      {"account 500", std::nullopt, std::nullopt, std::nullopt, std::nullopt, CloudCallFailure::noAnswer(500),
       "Halvo Cloud didn't answer just now. Your files are safe; try again in a moment.", retry,
       "Halvo Cloud: the Cloud screen could not load the account (" + CloudCallFailure::noAnswer(500).description() + ")"},
      {"no key", held, noKey, retryAt, names, std::nullopt, "sentence", settings, "Halvo Cloud: no key"},
      {"list with retry", held, list, retryAt, std::nullopt, std::nullopt,
       "Halvo Cloud isn't answering right now. Your files are safe, and Halvo tries again at 9:06.", retry,
       "Halvo Cloud: list failed (HTTP 503; retry at 9:06)"},
      {"list without retry", roomy, failureOf(CloudFailure::Kind::offline, "no paren"), std::nullopt, std::nullopt,
       std::nullopt, "Halvo Cloud isn't answering right now. Your files are safe, and Halvo tries again soon.", retry,
       "no paren)"},
      {"no account, no failure", std::nullopt, std::nullopt, std::nullopt, names, std::nullopt, std::nullopt,
       std::nullopt, ""},
      {"hold beats read-only", held, std::nullopt, std::nullopt, names, std::nullopt,
       "Cloud is on hold for this account after a report, so keeping, getting back and links wait until the developers "
       "have looked. We've emailed you.",
       CloudBanner::Act{CloudBanner::Act::Case::account, CloudLockedDrop::Action::writeToUs},
       "Halvo Cloud: account on hold (report under review; reads and writes paused)"},
      {"read-only", readOnly, std::nullopt, std::nullopt, names, std::nullopt,
       "Cloud is read-only right now, so nothing new is kept.", std::nullopt,
       "Halvo Cloud: read-only (billing; the list still shows what you keep)"},
      {"names", nearly, std::nullopt, std::nullopt, names, std::nullopt, "sentence", settings, "Halvo Cloud: names locked"},
      {"names need an allowance", noQuota, std::nullopt, std::nullopt, names, std::nullopt, std::nullopt, std::nullopt, ""},
      {"exactly a tenth free", tenth, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       ""},
      {"almost full", nearly, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       "Cloud is almost full: 9.5 GB free of 100" + kNbsp + "GB. A keep that doesn't fit stops before anything uploads.",
       std::nullopt, "Halvo Cloud: almost full (90.5 GB of 100.0 GB used, 9.5 GB free)"},
  };
  for (const auto& c : cases) {
    auto banner = cloudBanner(c.me, c.failure, c.retryAt, c.nameProblem, "UTC", c.meFailure);
    // A row without a sentence expects no banner at all, so its remaining fields are not compared.
    if (!c.sentence) {
      EXPECT_EQ(banner, std::nullopt) << c.what;
      continue;
    }
    // ASSERT and not EXPECT, because the lines after it read through the optional.
    ASSERT_TRUE(banner) << c.what;
    EXPECT_EQ(banner->sentence, *c.sentence) << c.what;
    EXPECT_EQ(banner->act, c.act) << c.what;
    // A button title and an action come together or not at all.
    EXPECT_EQ(banner->actionTitle.empty(), !c.act.has_value()) << c.what;
    EXPECT_EQ(banner->log, c.log) << c.what;
    EXPECT_TRUE(banner->warn) << c.what;
  }
}

}  // namespace
}  // namespace halvo::test
