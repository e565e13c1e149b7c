/*
 * Checks the calculations and wordings in CodesMath: hashing, countdowns, grouping and masking of
 * codes, sort order, setup links, and the sentences shown around imports. The tests call free
 * functions with fixed input and compare the returned values, so they need no vault, model or
 * fixture. Moments in time are passed in as arguments, which keeps the results independent of when
 * the tests run. Several tests walk a table of cases, and a new edge case there is one more row.
 * The sentences are compared word for word, so a change of wording in CodesMath has to be made
 * here too.
 */
#include <gtest/gtest.h>

#include "codes/CodesMath.hpp"

namespace halvo {
namespace {

// FNV-1a over 64 bits gives sixteen hex digits, and the last eight are kept. For "a" the full hash
// is af63dc4c8601ec8c, so the short one is 8601ec8c.
TEST(CodesMathTest, ShortHashIsTheTailOfFNV1a64) {
  struct Case {
    const char* text;
    const char* hash;
  };
  for (const auto& c : {Case{"", "84222325"}, Case{"a", "8601ec8c"}, Case{"foobar", "f73967e8"},
                        Case{"00112233445566778899aabbccddeeff", "461381c9"}}) {
    // The input is streamed after the check so that a failure names the row it came from.
    EXPECT_EQ(CodesMath::shortHash(c.text), c.hash) << c.text;
  }
}

}  // namespace
}  // namespace halvo

namespace {
using namespace std::chrono;
system_clock::time_point atSeconds(double s) {
  // The cast is spelled out because a duration counted in doubles doesn't convert to the clock's
  // whole ticks by itself. Anything finer than one tick is cut off.
  return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(s)));
}
}  // namespace

TEST(CodesMathArithmetic, CountdownsGroupsAndMasks) {
  using halvo::CodesMath::countdown;
  // A missing period and a period of zero both give no countdown. Zero has to be caught before the
  // division into steps.
  EXPECT_FALSE(countdown(std::nullopt, atSeconds(100)));
  EXPECT_FALSE(countdown(0, atSeconds(100)));
  // 1,800,000,025.5 / 30 is step 60,000,000 with 25.5 seconds used up. That leaves 4.5 seconds,
  // shown rounded up as 5, while the fraction keeps the exact 4.5 / 30 = 0.15.
  const auto c = countdown(30, atSeconds(1'800'000'025.5));
  // Stops the test here if there is no countdown, since the next lines dereference it.
  ASSERT_TRUE(c);
  EXPECT_EQ(c->secondsLeft, 5);
  EXPECT_TRUE(c->isLate);
  EXPECT_NEAR(c->fraction, 4.5 / 30, 1e-6);
  EXPECT_EQ(c->step, 60'000'000);
  // Exactly on a step boundary the new code has its full 30 seconds, so the count goes from 1 to
  // 30 and never shows 0.
  EXPECT_EQ(countdown(30, atSeconds(1'800'000'000))->secondsLeft, 30);

  using halvo::CodesItemKind;
  using halvo::CodesMath::groupedCode;
  // Six digits split 3 + 3, seven 4 + 3 and eight 4 + 4, so the longer half comes first. Five
  // characters stay in one piece. In the last row two of the seven digits carry a mark: nine code
  // points, but still split after the fourth digit.
  const std::vector<std::tuple<std::string, CodesItemKind, std::string>> groups = {
      {"123456", CodesItemKind::totp, "123 456"}, {"1234567", CodesItemKind::totp, "1234 567"},
      {"12345678", CodesItemKind::hotp, "1234 5678"}, {"12345", CodesItemKind::totp, "12345"},
      {"2BC4F", CodesItemKind::steam, "2BC4F"},
      // Counted in characters: a mark on a digit adds none.
      {"1\u03012345", CodesItemKind::totp, "1\u03012345"},
      {"1\u03012\u030134567", CodesItemKind::totp, "1\u03012\u030134 567"},
  };
  for (const auto& [code, kind, want] : groups) EXPECT_EQ(groupedCode(code, kind), want) << code;
  // The mask splits as a real code of that length does, so 7 gives four dots, a space and three
  // dots. A length of 0 still gives one dot rather than an empty text.
  EXPECT_EQ(halvo::CodesMath::maskedCode(6), "\u2022\u2022\u2022 \u2022\u2022\u2022");
  EXPECT_EQ(halvo::CodesMath::maskedCode(7), "\u2022\u2022\u2022\u2022 \u2022\u2022\u2022");
  EXPECT_EQ(halvo::CodesMath::maskedCode(0), "\u2022");
  // Case doesn't change the index, so a name keeps its mark when only its capitals change. With no
  // marks to choose from the answer is 0, which callers can't use as an index into an empty list.
  EXPECT_EQ(halvo::CodesMath::markIndex("GitHub", 8), halvo::CodesMath::markIndex("github", 8));
  EXPECT_EQ(halvo::CodesMath::markIndex("x", 0), 0u);
  // After 29.5 of 30 days half a day is left, and it counts as 1. At 31 days the result stops at 0
  // instead of going to -1.
  EXPECT_EQ(halvo::CodesMath::daysLeft(atSeconds(0), atSeconds(86'400 * 29.5), 30), 1);
  EXPECT_EQ(halvo::CodesMath::daysLeft(atSeconds(0), atSeconds(86'400 * 31), 30), 0);
}

// The first user-perceived character that is a letter or a number, upper-cased whole.
TEST(CodesMathArithmetic, InitialIsTheFirstLetterOrNumberCharacter) {
  struct Case {
    const char* text;
    const char* initial;
  };
  // Leading spaces and signs are skipped, and text without a letter or number gives a question
  // mark.
  const Case cases[] = {
      {"  #github", "G"},
      {"  7zip", "7"},
      {"--", "?"},
      {"", "?"},
      {"\u00e9cole", "\u00c9"},
      {"e\u0301cole", "E\u0301"},                // decomposed: the accent stays with its letter
      {"-\u0301x", "X"},                          // a mark on a dash makes no letter of it
      {"\u1100\u1161\u11a8 Bank", "\u1100\u1161\u11a8"},  // a syllable written in jamo stays whole
      {"\u00dfbank", "SS"},                       // upper-casing may give more than one letter
  };
  for (const auto& c : cases) EXPECT_EQ(halvo::CodesMath::initial(c.text), c.initial) << c.text;
}

TEST(CodesMathWording, SkewListsAndSentences) {
  using namespace halvo::CodesMath;
  // The limit lies between 14.9 and 15.5 seconds in either direction. A skew past it is rounded to
  // whole seconds and keeps its sign: -15.5 becomes -16.
  EXPECT_EQ(notableSkew(14.9), std::nullopt);
  EXPECT_EQ(notableSkew(-15.5), -16);
  EXPECT_EQ(notableSkew(std::nullopt), std::nullopt);
  // The sentence drops the sign, so a clock that is behind reads like one that is ahead. 90
  // seconds are still given in seconds, while 150, two and a half minutes, read as 2 minutes.
  EXPECT_EQ(skewSentence(-1), "This Mac's clock is 1 second off.");
  EXPECT_EQ(skewSentence(90), "This Mac's clock is 90 seconds off.");
  EXPECT_EQ(skewSentence(150), "This Mac's clock is 2 minutes off.");
  EXPECT_EQ(numberList({}), "");
  EXPECT_EQ(numberList({4}), "4");
  EXPECT_EQ(numberList({1, 2, 3}), "1, 2 and 3");
  EXPECT_EQ(nameList({"A", "B"}), "A and B");
  EXPECT_EQ(nameList({"A", "B", "C"}), "A, B and C");
  // Three names are listed in full, but five are cut to the first two and a count: 5 - 2 = 3 more.
  EXPECT_EQ(nameList({"A", "B", "C", "D", "E"}), "A, B and 3 more");
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the template list and the braces.
  EXPECT_EQ(detailParts(6, 30), (std::pair<std::string, std::string>{"6 digits", "every 30 s"}));
  EXPECT_EQ(detailSentence(8, 60), "8 digits, a new code every 60 seconds");
  EXPECT_EQ(deleteForeverQuestion(1), "Delete 1 code for good?");
  EXPECT_EQ(deleteForeverQuestion(3), "Delete 3 codes for good?");
  EXPECT_EQ(passwordHint(), "Use at least 12 characters.");
}

namespace halvo {
namespace {

using namespace CodesMath;
using Origin = CodesImportPreview::Origin;

TEST(CodesMathOrder, RecentlyDeletedLaterFirstThenById) {
  CodesItem a, b, none;
  // The ids run against the dates: the later item has the larger id. An order that looked at ids
  // first would fail the next checks.
  a.id = "b";
  b.id = "a";
  none.id = "0";
  a.trashedAt = std::chrono::system_clock::time_point(std::chrono::seconds(200));
  b.trashedAt = std::chrono::system_clock::time_point(std::chrono::seconds(100));
  EXPECT_TRUE(recentlyTrashedFirst(a, b));
  EXPECT_FALSE(recentlyTrashedFirst(b, a));
  // An item without a date comes after a dated one, even though its id "0" is the smallest of the
  // three.
  EXPECT_TRUE(recentlyTrashedFirst(b, none));
  b.trashedAt = a.trashedAt;
  EXPECT_TRUE(recentlyTrashedFirst(b, a));  // equal dates: the smaller id
  // An item never comes before itself. Standard sorting needs this of a comparison, and breaking
  // it is undefined behaviour.
  EXPECT_FALSE(recentlyTrashedFirst(a, a));
}

TEST(CodesMathLinkPreview, NamesAndNumbersOfASetupLink) {
  struct Case {
    std::string text;
    std::optional<LinkPreview> preview;
  };
  // The expected values are name, account, digits and period, with 6 and 30 standing in where a
  // number is absent or can't be read. A label without a colon is the account if the link has an
  // issuer parameter, as with GitHub and anna, and otherwise the name, as with onlyme. Numbers are
  // only parsed here, not judged, so a period of -5 comes through. An empty label gives no
  // preview.
  const Case cases[] = {
      {"  otpauth://totp/Acme:anna@x.io?secret=AB&digits=8&period=60\n", LinkPreview{"Acme", "anna@x.io", 8, 60}},
      {"OTPAUTH://totp/anna?issuer=GitHub", LinkPreview{"GitHub", "anna", 6, 30}},
      {"otpauth://totp/%20Acme%20:%20bob%20", LinkPreview{"Acme", "bob", 6, 30}},
      {"otpauth://totp/%09%C2%A0Acme:bob%E3%80%80", LinkPreview{"\u00A0Acme", "bob\u3000", 6, 30}},  // spaces and tabs only
      {"otpauth://totp/onlyme?digits=x&period=-5", LinkPreview{"onlyme", "", 6, -5}},
      // Any value a 64-bit integer holds is read; beyond it, or with more than one sign, it is not.
      {"otpauth://totp/a?digits=1000000000000000000&period=-1000000000000000000",
       LinkPreview{"a", "", 1'000'000'000'000'000'000, -1'000'000'000'000'000'000}},
      {"otpauth://totp/a?digits=9223372036854775807&period=-9223372036854775808",
       LinkPreview{"a", "", INT64_MAX, INT64_MIN}},
      {"otpauth://totp/a?digits=9223372036854775808&period=%2B0007", LinkPreview{"a", "", 6, 7}},
      {"otpauth://totp/a?digits=%2B-8&period=--8", LinkPreview{"a", "", 6, 30}},
      {"otpauth://totp/a?digits=%2B&period=-", LinkPreview{"a", "", 6, 30}},
      {"otpauth://totp/a?digits=8x&period=0x10", LinkPreview{"a", "", 6, 30}},
      {"otpauth://totp///Acme:?issuer=", LinkPreview{"Acme", "", 6, 30}},
      {"otpauth://totp/?secret=AB", std::nullopt},
      {"https://example.com/totp/Acme:bob", std::nullopt},
      {"otpauth://totp/a b:c d e", std::nullopt},  // not a URI: spaces
  };
  for (const auto& c : cases) EXPECT_EQ(linkPreview(c.text), c.preview) << c.text;
}

TEST(CodesMathSentences, BatchesImportsAndOutcomes) {
  // The first member lists the parts read so far, counted from 1, and the second is the total.
  CodesImportPreview::Batch one{{2}, 3};
  CodesImportPreview::Batch two{{1, 3}, 4};
  // With one part read the text gives that part's own number, here 2. With more it gives how many
  // were read, so parts 1 and 3 read as "2 of 4".
  EXPECT_EQ(batchProgress(one), "QR code 2 of 3 read");
  EXPECT_EQ(batchProgress(two), "2 of 4 QR codes read");
  EXPECT_EQ(partRead(two), "Part 2 of 4 read");
  // The parts still to show are those from 1 to the total that are not in the list: 1 to 4 without
  // 1 and 3 leaves 2 and 4.
  EXPECT_EQ(batchNextStep(two), "Now show QR codes 2 and 4 of 4 on screen. Halvo reads it by itself.");
  EXPECT_EQ(batchNextStep(CodesImportPreview::Batch{{1, 2}, 3}), "Now show QR code 3 of 3 on screen. Halvo reads it by itself.");
  EXPECT_EQ(addQuestion(1, Origin::google), "Add 1 code from Google Authenticator?");
  EXPECT_EQ(addQuestion(4, Origin::links), "Add 4 codes from a file of setup links?");
  EXPECT_EQ(foundPhrase(Origin::qrCode), "found on screen");
  EXPECT_EQ(foundPhrase(Origin::aegis), "found in Aegis");
  EXPECT_EQ(cleanupAdvice(Origin::twoFAS), "Now delete the 2FAS backup file.");
  EXPECT_EQ(cleanupAdvice(Origin::links), "Now delete the file of setup links.");
  EXPECT_EQ(cleanupAdvice(Origin::halvoBackup), "Now delete the backup file.");

  // In order: codes added, codes already here, codes added beside one with a different key, and
  // the kinds of the skipped codes. Skipped kinds are counted per kind, so the two HOTP entries
  // make one sentence although Steam stands between them.
  CodesImportOutcome o{3, 1, 0, {"HOTP", "Steam", "HOTP"}};
  EXPECT_EQ(outcomeSentences(o),
            "3 codes added. 1 was already in Halvo. 2 HOTP codes were skipped (not supported). 1 Steam code was skipped "
            "(not supported).");
  // The detail leaves out how many were added. If that leaves nothing to report, as in the next
  // check, a fixed sentence takes its place.
  EXPECT_EQ(outcomeDetail(o, {}),
            "1 was already in Halvo. 2 HOTP codes were skipped (not supported). 1 Steam code was skipped (not supported).");
  EXPECT_EQ(outcomeDetail(CodesImportOutcome{1, 0, 0, {}}, {}), "They're with your other codes now.");
  EXPECT_EQ(outcomeSentences(CodesImportOutcome{1, 2, 0, {}}), "1 code added. 2 were already in Halvo.");
  // The names passed in decide the wording when there are some. Without them the count is used,
  // and a count of one is written out as "One code".
  EXPECT_EQ(outcomeDetail(CodesImportOutcome{2, 0, 1, {}}, {"Acme"}),
            "Acme sits next to the one you had. When you know which works, delete the other.");
  EXPECT_EQ(outcomeDetail(CodesImportOutcome{2, 0, 2, {}}, {"Acme", "Box"}),
            "Acme and Box sit next to the ones you had. When you know which works, delete the other.");
  EXPECT_EQ(outcomeDetail(CodesImportOutcome{2, 0, 3, {}}, {}),
            "3 codes sit next to the ones you had. When you know which works, delete the other.");
  EXPECT_EQ(outcomeDetail(CodesImportOutcome{2, 0, 1, {}}, {}),
            "One code sits next to the one you had. When you know which works, delete the other.");
}

TEST(CodesMathSentences, PreviewNotes) {
  using S = CodesImportPreview::Entry::Status;
  // Duplicates 1 and 3 are kept apart by another status to show that notes are gathered by status,
  // not by neighbouring entries. The new code gets no note, so five entries make three notes.
  std::vector<CodesImportPreview::Entry> entries{
      {"1", "Acme", "", S::of(S::Kind::duplicate), std::nullopt},
      {"2", "Box", "", S::of(S::Kind::differentKey), std::nullopt},
      {"3", "Cat", "", S::of(S::Kind::duplicate), std::nullopt},
      {"4", "Steamy", "", S::unsupported("Steam"), std::nullopt},
      {"5", "New", "", S::of(S::Kind::newCode), std::nullopt},
  };
  const auto notes = previewNotes(entries);
  // An assertion, not an expectation, because the lines below index into the list.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], std::pair(S::of(S::Kind::duplicate), std::string("Acme and Cat are already here, so they're left out.")));
  EXPECT_EQ(notes[1], std::pair(S::of(S::Kind::differentKey),
                                std::string("Box has a different key. It goes next to yours, so you can check which one works.")));
  EXPECT_EQ(notes[2], std::pair(S::unsupported("Steam"),
                                std::string("Steamy uses Steam codes, which Halvo can't make yet. It stays in your backup.")));
  EXPECT_TRUE(previewNotes({}).empty());
}

}  // namespace
}  // namespace halvo
