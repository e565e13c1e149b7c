// Drop's records and their JSON form, hues, kinds and short texts, and the failures:
// texts, fixes, glyphs, log lines and the mapping from refused calls.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "drop/model/DropActivity.hpp"
#include "drop/model/DropFailure.hpp"
#include "drop/model/DropHandles.hpp"
#include "drop/model/DropRecords.hpp"
#include "drop/model/DropTexts.hpp"
#include "drop/model/DropWording.hpp"

namespace halvo {
namespace {

using FailureCase = DropFailure::Case;
using namespace std::chrono_literals;

// Builds a UTC instant, whatever zone the machine is in: timegm reads the fields as UTC where
// mktime would use the local zone. std::tm counts years from 1900 and months from 0, so 2024 and 3
// are stored as 124 and 2. The expected clock texts below rely on this.
DropDate at(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Each record is written to text, read back and compared with operator==, so a field lost on
// either side fails. The later blocks check what a reader must refuse rather than fill in or
// convert.
TEST(DropRecordsJson, RoundTripsAndStrictReading) {
  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  DropFriend pal{"p1", {"maya", 4821}, DropHue::mint, DropFriend::Status::friend_, at(2024, 3, 5, 9, 0), {{"MacBook Air", false, false}},
                 true, std::nullopt, std::vector<std::string>{"apple", "brick", "cloud", "delta"}};
#pragma GCC diagnostic pop
  // Keys come out in alphabetical order because nlohmann::json keeps its objects sorted, so the
  // whole text can be compared at once. An unset optional is left out, as tooOldVersion is here.
  // Dates are seconds since 1 January 2001 UTC: 5 March 2024 09:00 is Unix time 1709629200, and
  // less 978307200 that gives 731322000.
  auto text = dropJsonText(pal);
  EXPECT_EQ(text,
            R"({"alwaysSave":true,"handle":{"name":"maya","tag":4821},"hue":"mint","id":"p1","macs":[{"isThisMac":false,"name":"MacBook Air","receives":false}],"since":731322000.0,"status":"friend","words":["apple","brick","cloud","delta"]})");
  EXPECT_EQ(dropFromJsonText<DropFriend>(text), pal);
  // Clearing one optional shows two things: equality takes the words into account, and a record
  // written without that key reads back with the optional unset rather than as an empty list.
  DropFriend noWords = pal;
  noWords.words.reset();
  EXPECT_NE(noWords, pal);
  EXPECT_EQ(dropFromJsonText<DropFriend>(dropJsonText(noWords)), noWords);

  // The count of 3 goes with a list of one mutual friend, and a tag of 0 is accepted as well. The
  // reader checks types and shape, not whether the fields agree with each other or a handle could
  // be parsed from typed text.
  DropRequest request{"r1", {"p2", {"bo", 0}, DropHue::red, std::nullopt}, at(2024, 1, 1, 0, 0), DropRequest::Via::invite,
                      {{"maya", 4821}}, 3, true, DropHandle{"maya", 4821}, std::nullopt};
  EXPECT_EQ(dropFromJsonText<DropRequest>(dropJsonText(request)), request);
  // The same person is both a member of the group and the sender of the invite, which takes the
  // round trip through a record inside a list inside another record.
  DropGroupInvite invite{"g1", {"g1", "Team", DropHue::blue, "p2", {request.from}}, request.from};
  EXPECT_EQ(dropFromJsonText<DropGroupInvite>(dropJsonText(invite)), invite);
  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  DropMe me{"p0", {"me", 1000}, DropHue::teal, {{"Mac", true, true}}, "https://halvo.app/i/x", false};
#pragma GCC diagnostic pop
  EXPECT_EQ(dropFromJsonText<DropMe>(dropJsonText(me)), me);

  // A recipient is an object with a single key that names the case, and its id sits one level down
  // under "_0". Both the writer and the reader must keep this nesting.
  EXPECT_EQ(dropJsonText(DropRecipient::toFriend("p1")), R"({"friend":{"_0":"p1"}})");
  EXPECT_EQ(dropFromJsonText<DropRecipient>(R"({"group":{"_0":"g1"}})"), DropRecipient::toGroup("g1"));
  struct Refused {
    std::string text;
    std::string error;
  };
  // Two keys would leave the case ambiguous and no key would leave it unknown. Both get the same
  // refusal, so the reader counts the keys before it picks a case.
  for (const Refused& row : {Refused{R"({"friend":{"_0":"a"},"group":{"_0":"b"}})", "Invalid number of keys found, expected one."},
                             Refused{"{}", "Invalid number of keys found, expected one."}}) {
    auto read = dropFromJsonText<DropRecipient>(row.text);
    ASSERT_FALSE(read) << row.text;
    EXPECT_EQ(read.error().sentence(), row.error);
  }

  // These defaults are part of the behaviour: the refused-call mapping and the limits line further
  // down expect the same 2 GB, 20 GB, 10 GB and "6.6" without setting them.
  DropLimits limits;
  EXPECT_EQ(limits.bytesPerFile, 2'000'000'000);
  EXPECT_EQ(limits.monthBytesMax, 20'000'000'000);
  EXPECT_EQ(limits.liveBytesMax, 10'000'000'000);
  EXPECT_EQ(limits.linkHours, 1);
  EXPECT_EQ(limits.keptDays, 7);
  EXPECT_EQ(limits.minimumVersion, "6.6");
  // An unset monthResetsAt is not written at all, and the text must still read back as equal
  // limits. So a missing optional key is no error.
  nlohmann::json withoutKept = limits;
  EXPECT_FALSE(withoutKept.contains("monthResetsAt"));
  EXPECT_EQ(dropFromJsonText<DropLimits>(withoutKept.dump()), limits);
  // A missing required key fails the read. The reader must not quietly keep the struct's default
  // of 7 days.
  withoutKept.erase("keptDays");
  EXPECT_FALSE(dropFromJsonText<DropLimits>(withoutKept.dump()));
  // nlohmann's own conversion to an integer would cut 7.5 down to 7, so the reader has to look at
  // the number's type before it converts.
  nlohmann::json fractional = limits;
  fractional["keptDays"] = 7.5;
  EXPECT_FALSE(dropFromJsonText<DropLimits>(fractional.dump()));

  EXPECT_EQ(dropFromJsonText<DropFileKind>(R"("photo")"), DropFileKind::photo);
  EXPECT_FALSE(dropFromJsonText<DropFileKind>(R"("Photo")"));
  // An explicit null counts as an unset optional, just like a missing key. The parentheses around
  // the expected value are needed because the preprocessor would otherwise split its commas into
  // extra macro arguments.
  EXPECT_EQ(dropFromJsonText<DropReceipts>(R"({"people":2,"delivered":1,"saved":0,"dismissed":0,"lastSavedAt":null})"),
            (DropReceipts{2, 1, 0, 0, std::nullopt}));
  // The tag is printed as a plain number with no padding, so 0 gives "#0" and not "#0000".
  EXPECT_EQ((DropHandle{"maya", 0}).description(), "maya#0");
  EXPECT_EQ((DropHandle{"maya", 1234}).description(), "maya#1234");
}

// The words of a record's first wrong field, "read" when it reads.
template <class T>
std::string dropModelWordsOf(std::string_view text) {
  // Turns a read of T into one string, so that rows for different record types can share a plain
  // function pointer. The kind is checked with EXPECT, which doesn't stop the function, so the
  // sentence still reaches the caller's comparison.
  auto read = dropFromJsonText<T>(text);
  if (read) return "read";
  EXPECT_EQ(read.error().kind, DropTextError::Kind::wrongField) << text;
  return read.error().sentence();
}

// Starts from valid records, spoils one place in each row and compares the sentence that comes
// back. The sentence names the innermost field or type and not the path: a bad "/macs/0/receives"
// is reported as 'receives'.
TEST(DropRecordsJson, AWrongFieldAtAnyDepthIsNamed) {
  const DropPerson bo{"p2", {"bo", 1000}, DropHue::red, std::nullopt};
  // Written as JSON text with the optional fields filled in, so that tooOldVersion and the words
  // are there to be spoiled. The other three records come from their structs through the writer.
  const nlohmann::json pal = nlohmann::json::parse(
      R"({"alwaysSave":true,"handle":{"name":"maya","tag":4821},"hue":"mint","id":"p1","macs":[{"isThisMac":false,"name":"Mac","receives":false}],)"
      R"("since":731322000.0,"status":"friend","tooOldVersion":"6.0","words":["apple","brick"]})");
  const nlohmann::json request = DropRequest{"r1", bo, at(2024, 1, 1, 0, 0), DropRequest::Via::tag, {{"maya", 4821}}, 1, false,
                                             DropHandle{"maya", 4821}, std::nullopt};
  const nlohmann::json invite = DropGroupInvite{"g1", {"g1", "Team", DropHue::blue, "p2", {bo}}, bo};
  const nlohmann::json limits = DropLimits{};
  using Reader = std::string (*)(std::string_view);
  struct Row {
    // Points at one of the constant records above, which must outlive the table. The loop copies
    // the record before changing it.
    const nlohmann::json* record;
    Reader read;
    // A JSON pointer such as "/macs/0/receives", where a number picks a list element. The empty
    // pointer stands for the whole record.
    std::string pointer;
    // A nullptr in a row is a JSON null and leaves the optional filled, while std::nullopt leaves
    // it empty and removes the key. The two must not be swapped: a null name gives "'name' is not
    // a string", a removed one "key 'name' not found".
    std::optional<nlohmann::json> value;  // none: the key removed
    std::string words;
  };
  // Rows that expect "read" mark the optional fields: null is fine for since and plan, but the
  // same null in sentAt is refused because a request must have its date. For an enum, a value of
  // the wrong type and an unknown string give different sentences.
  const Row rows[] = {
      {&pal, dropModelWordsOf<DropFriend>, "/handle", 5, "expected an object"},
      {&pal, dropModelWordsOf<DropFriend>, "/handle/tag", "4821", "'tag' is not an integer"},
      {&pal, dropModelWordsOf<DropFriend>, "/handle/name", std::nullopt, "key 'name' not found"},
      {&pal, dropModelWordsOf<DropFriend>, "/hue", 3, "DropHue is not a string"},
      {&pal, dropModelWordsOf<DropFriend>, "/hue", "violet", "cannot initialize DropHue from invalid value violet"},
      {&pal, dropModelWordsOf<DropFriend>, "/status", "blocked", "cannot initialize DropFriend.Status from invalid value blocked"},
      {&pal, dropModelWordsOf<DropFriend>, "/since", "yesterday", "'since' is not a date"},
      {&pal, dropModelWordsOf<DropFriend>, "/since", nullptr, "read"},
      {&pal, dropModelWordsOf<DropFriend>, "/macs", nlohmann::json::object(), "'macs' is not a list"},
      {&pal, dropModelWordsOf<DropFriend>, "/macs/0", "Mac", "expected an object"},
      {&pal, dropModelWordsOf<DropFriend>, "/macs/0/receives", std::nullopt, "key 'receives' not found"},
      {&pal, dropModelWordsOf<DropFriend>, "/alwaysSave", "yes", "'alwaysSave' is not a boolean"},
      {&pal, dropModelWordsOf<DropFriend>, "/tooOldVersion", 6, "'tooOldVersion' is not a string"},
      {&pal, dropModelWordsOf<DropFriend>, "/words", "apple", "'words' is not a list"},
      {&pal, dropModelWordsOf<DropFriend>, "/words/1", 7, "'words' holds a value that is not a string"},
      {&pal, dropModelWordsOf<DropFriend>, "", nlohmann::json::array(), "expected an object"},
      {&request, dropModelWordsOf<DropRequest>, "/from/handle/name", nullptr, "'name' is not a string"},
      {&request, dropModelWordsOf<DropRequest>, "/sentAt", nullptr, "'sentAt' is not a date"},
      {&request, dropModelWordsOf<DropRequest>, "/via", "post", "cannot initialize DropRequest.Via from invalid value post"},
      {&request, dropModelWordsOf<DropRequest>, "/mutual/0/tag", std::nullopt, "key 'tag' not found"},
      {&request, dropModelWordsOf<DropRequest>, "/mutualCount", 1.5, "'mutualCount' is not an integer"},
      {&request, dropModelWordsOf<DropRequest>, "/lookalikeOf", nlohmann::json::array({1}), "expected an object"},
      {&invite, dropModelWordsOf<DropGroupInvite>, "/group", "Team", "expected an object"},
      {&invite, dropModelWordsOf<DropGroupInvite>, "/group/members", "all", "'members' is not a list"},
      {&invite, dropModelWordsOf<DropGroupInvite>, "/group/members/0/hue", "sky", "cannot initialize DropHue from invalid value sky"},
      {&invite, dropModelWordsOf<DropGroupInvite>, "/group/members/0/accountMade", "then", "'accountMade' is not a date"},
      {&limits, dropModelWordsOf<DropLimits>, "/plan", 5, "'plan' is not a string"},
      {&limits, dropModelWordsOf<DropLimits>, "/plan", nullptr, "read"},
      {&limits, dropModelWordsOf<DropLimits>, "/cloudBytesPerFile", "big", "'cloudBytesPerFile' is not an integer"},
      {&limits, dropModelWordsOf<DropLimits>, "", 0, "expected an object"},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row, so that one row's damage doesn't carry over to the next.
    nlohmann::json record = *row.record;
    const nlohmann::json::json_pointer pointer(row.pointer);
    // Assigning through a pointer adds an object key that isn't there yet, so a row can also spoil
    // a field the writer left out. Removal goes through the parent: "/handle/name" erases "name"
    // from the object at "/handle". That works for object keys, so a row with no value must not
    // end in a list index or be the empty pointer.
    if (row.value)
      record[pointer] = *row.value;
    else
      record[pointer.parent_pointer()].erase(pointer.back());
    EXPECT_EQ(row.read(record.dump()), row.words) << row.pointer;
  }
}

// Gives each reader well-formed JSON of the wrong shape. These must come back as wrong-field
// errors and not as exceptions from the JSON library.
TEST(DropRecordsJson, EveryReaderRefusesWhatIsNotItsShape) {
  using Reader = std::string (*)(std::string_view);
  struct Row {
    Reader read;
    std::string text;
    std::string words;
  };
  // The last rows go down into a recipient one level at a time: the outer value must be an object,
  // its key a known case, the payload an object too, and "_0" a string.
  const Row rows[] = {
      {dropModelWordsOf<DropHandle>, "[]", "expected an object"},
      {dropModelWordsOf<DropMe>, R"("me")", "expected an object"},
      {dropModelWordsOf<DropReceipts>, "3", "expected an object"},
      {dropModelWordsOf<DropCapabilities>, "null", "expected an object"},
      {dropModelWordsOf<DropSettings>, "true", "expected an object"},
      {dropModelWordsOf<DropFile>, R"(["a.txt",1,"text"])", "expected an object"},
      {dropModelWordsOf<DropHue>, "{}", "DropHue is not a string"},
      {dropModelWordsOf<DropCapability>, R"("chat")", "cannot initialize DropCapability from invalid value chat"},
      {dropModelWordsOf<DropFileKind>, R"("Photo")", "cannot initialize DropFileKind from invalid value Photo"},
      {dropModelWordsOf<DropRecipient>, "[]", "expected an object"},
      {dropModelWordsOf<DropRecipient>, R"({"team":{"_0":"t1"}})", "no case named 'team'"},
      {dropModelWordsOf<DropRecipient>, R"({"friend":"p1"})", "expected an object"},
      {dropModelWordsOf<DropRecipient>, R"({"friend":{"_0":1}})", "'_0' is not a string"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.read(row.text), row.words) << row.text;
  // Text that breaks off isn't JSON at all, so there is no field to name. It is read directly
  // because the helper also expects the wrongField kind.
  auto cut = dropFromJsonText<DropFriend>(R"({"id":)");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().sentence(), "not JSON");
}

// The reader must be the exact inverse of toString. Case, spaces and hyphens all count, so near
// misses give nullopt instead of falling back to a state.
TEST(DropRecordHelpers, AStepStateReadsBackOnlyFromItsText) {
  for (auto state : {DropStep::State::done, DropStep::State::now, DropStep::State::todo})
    EXPECT_EQ(dropStepStateFromString(toString(state)), state);
  for (const char* near : {"", "Done", " now", "todo ", "to-do"}) EXPECT_EQ(dropStepStateFromString(near), std::nullopt) << near;
}

TEST(DropRecordHelpers, HuesKindsAndFolders) {
  // These pairs pin the mapping from key to hue. A key must keep giving the same hue, and the
  // empty key has one too, so callers needn't check for it.
  EXPECT_EQ(dropHueForKey(""), DropHue::teal);
  EXPECT_EQ(dropHueForKey("abc"), DropHue::green);
  EXPECT_EQ(dropHueForKey("a"), DropHue::mint);
  EXPECT_EQ(allDropHues().size(), 13u);
  EXPECT_EQ(allDropHues().back(), DropHue::gray);
  // Gray stands last in the list and is left out when a hue is derived from a key. Two hundred
  // different keys make it likely that a mapping over all thirteen hues would hit gray and fail
  // here.
  for (int i = 0; i < 200; ++i) EXPECT_NE(dropHueForKey("person" + std::to_string(i)), DropHue::gray);

  struct Kind {
    std::string name;
    DropFileKind kind;
  };
  // The part after the last dot of the file name decides, without regard to case: "archive.tar.gz"
  // counts as gz. A dot in a folder name, as in "b.c", is ignored, and the leading dot of
  // ".bashrc" starts no extension. With no extension the kind is document.
  for (const Kind& row : {Kind{"Photo.JPG", DropFileKind::photo}, Kind{"photo.jpg", DropFileKind::photo},
                          Kind{"archive.tar.gz", DropFileKind::zip}, Kind{"Makefile", DropFileKind::document},
                          Kind{"notes.TXT", DropFileKind::text}, Kind{"Installer.dmg", DropFileKind::installer},
                          Kind{"/home/a/b.c/report", DropFileKind::document}, Kind{".bashrc", DropFileKind::document},
                          Kind{"Tool.AppImage", DropFileKind::app}, Kind{"halvo.desktop", DropFileKind::app},
                          Kind{"tool.deb", DropFileKind::installer}, Kind{"x.flatpakref", DropFileKind::installer},
                          Kind{"setup.run", DropFileKind::installer}, Kind{"go.sh", DropFileKind::script},
                          Kind{"clip.MKV", DropFileKind::video},
                          // Lower-cased by Unicode: the Kelvin sign is a k.
                          Kind{"x.P\u212AG", DropFileKind::installer}, Kind{"deck.\u212AEY", DropFileKind::keynote}}) {
    EXPECT_EQ(DropFile::kindForName(row.name), row.kind) << row.name;
  }
  EXPECT_TRUE(dropKindAsksFirst(DropFileKind::installer));
  EXPECT_FALSE(dropKindAsksFirst(DropFileKind::zip));

  struct Folder {
    std::string name, folder;
  };
  // The name becomes a single folder name, so "/" and ":" turn into "_". Leading dots go, since
  // they would hide the folder, while inner dots stay: ".a.b" becomes "a.b". If nothing is left,
  // as with "...", the folder is called "friend".
  for (const Folder& row : {Folder{"a/b:c", "a_b_c"}, Folder{"...hidden", "hidden"}, Folder{"...", "friend"},
                            Folder{"", "friend"}, Folder{".a.b", "a.b"}, Folder{"Zoë Ng", "Zoë Ng"}}) {
    EXPECT_EQ(dropSenderFolderName(row.name), row.folder) << row.name;
  }
}

TEST(DropRecordHelpers, SizeHourAndAmountTexts) {
  struct Bytes {
    std::int64_t n;
    std::string text;
  };
  // Units step by 1000, not 1024, and a negative size shows as 0. The unit is chosen before
  // rounding: 999,999 is still in KB, 999.999 rounds up, and the text is "1000 KB" rather than "1
  // MB".
  for (const Bytes& row : {Bytes{-5, "0 bytes"}, Bytes{0, "0 bytes"}, Bytes{1, "1 byte"}, Bytes{999, "999 bytes"},
                           Bytes{1'000, "1 KB"}, Bytes{1'500, "1.5 KB"}, Bytes{99'960, "100 KB"}, Bytes{999'999, "1000 KB"},
                           Bytes{1'000'000, "1 MB"}, Bytes{2'000'000'000, "2 GB"}, Bytes{20'000'000'000, "20 GB"},
                           Bytes{123'456'789'000, "123 GB"}}) {
    EXPECT_EQ(dropByteCountText(row.n), row.text) << row.n;
  }
  struct Amount {
    double x;
    std::string text;
  };
  // Below 100 one decimal is kept and a trailing ".0" is dropped; from 100 on the number is whole.
  // Halves go up: printf would give 2.0 for 2.05, which is stored slightly low, and 150 for 150.5,
  // which it rounds to even. 99.96 rounds to 100.0 and so loses its decimal.
  for (const Amount& row : {Amount{2.04, "2"}, Amount{2.05, "2.1"}, Amount{99.94, "99.9"}, Amount{99.96, "100"}, Amount{150.5, "151"}})
    EXPECT_EQ(dropAmountText(row.x), row.text) << row.x;
  struct Progress {
    std::int64_t done, total;
    std::string text;
  };
  // The total chooses the unit for both numbers, so 1,500,000 of 3,200,000 is "1.5 of 3.2 MB". The
  // done part keeps its decimal even when it is zero, which stops the text from changing width at
  // whole numbers. It is also held between 0 and the total: 5 MB of 3 MB shows 3.0.
  for (const Progress& row : {Progress{1'500'000, 3'200'000, "1.5 of 3.2 MB"}, Progress{5'000'000, 3'000'000, "3.0 of 3 MB"},
                              Progress{-1, 800, "0 of 800 bytes"}, Progress{1'000, 2'000, "1.0 of 2 KB"},
                              Progress{0, 2'000'000'000, "0.0 of 2 GB"}}) {
    EXPECT_EQ(dropByteProgressText(row.done, row.total), row.text);
  }
  struct Hours {
    std::int64_t h;
    std::string text;
  };
  // The largest unit that divides evenly wins. 8,760 hours are 365 days and so 1 year, 8,784 are
  // 366 days and stay days, and 36 stays in hours. Zero divides evenly by everything and needs its
  // own case to read "0 hours".
  for (const Hours& row : {Hours{1, "1 hour"}, Hours{2, "2 hours"}, Hours{24, "1 day"}, Hours{48, "2 days"}, Hours{36, "36 hours"},
                           Hours{168, "7 days"}, Hours{8'760, "1 year"}, Hours{17'520, "2 years"}, Hours{8'784, "366 days"},
                           Hours{0, "0 hours"}}) {
    EXPECT_EQ(dropHoursText(row.h), row.text) << row.h;
  }
  DropDate morning = at(2024, 3, 5, 9, 5);
  // The clock text has a fixed form with no leading zero on the hour and takes no locale, whereas
  // the time text below follows the locale and gives "09:05" for the same instant.
  EXPECT_EQ(dropClockText(morning, "UTC"), "9:05");
  EXPECT_EQ(dropClockText(morning, "Asia/Tokyo"), "18:05");
  EXPECT_EQ(dropTimeText(morning, "en_GB", "UTC"), "09:05");
  EXPECT_EQ(dropDayText(morning, "en_GB", "UTC"), "Tue, 5 Mar");
  EXPECT_EQ(dropDayText(morning, "en_US", "UTC"), "Tue, Mar 5");
  // The second argument is now, and the result counts calendar days in the given zone: 0 for
  // today, -1 for yesterday. Two days back has no offset, so the caller has to fall back on a
  // date.
  EXPECT_EQ(dropDayOffset(morning, morning + 10h, "UTC"), 0);
  EXPECT_EQ(dropDayOffset(morning, morning + 24h, "UTC"), -1);
  EXPECT_EQ(dropDayOffset(morning, morning + 48h, "UTC"), std::nullopt);
}

// The file shared by the failure, send and link tests. Its size appears in their expected texts as
// "3.2 MB", and its kind is why one message says "the photo" instead of the file name.
DropFile photo() { return {"Beach.jpg", 3'200'000, DropFileKind::photo}; }

// Checks the two audiences of a failure together: the title, message and button that a person
// sees, and the single line meant for the log.
TEST(DropFailures, TextsFixesGlyphsAndLogLines) {
  DropDate now = at(2024, 3, 5, 18, 0);
  DropDate morning = at(2024, 3, 5, 9, 5);
  struct Row {
    DropFailure failure;
    std::string title, message, fixTitle;
    DropGlyph glyph;
    std::string line;
  };
  // Messages call people by name, while log lines add the tag when the failure holds a handle. In
  // the last row the file name itself contains angle quotes: the log turns them into "<" and ">"
  // so that the quotes around the name stay unambiguous, but the title and message keep the name
  // as it is.
  std::vector<Row> rows = {
      {DropFailure::offline(photo(), "maya"), "Waiting for the internet",
       "Your Mac is offline, so the photo hasn't left yet. Halvo sends it by itself the moment you're back online.",
       "Open Wi-Fi settings", DropGlyph::wifiOff,
       "Halvo Drop: \u2039Beach.jpg\u203A to \u2039maya\u203A is waiting (this Mac is offline; it sends when the network is back)"},
      {DropFailure::endedBeforeSaved(photo(), {"maya", 4821}, 1, morning), "Beach.jpg ended before you saved it",
       "Files wait 1 days. This one ended at 09:05 today. maya still has it on their Mac.", "Ask maya to send it again",
       DropGlyph::hourglass,
       "Halvo Drop: \u2039Beach.jpg\u203A from \u2039maya#4821\u203A ended before it was saved (kept 1 days, ended 9:05)"},
      {DropFailure::diskFull(photo(), {"maya", 4821}, 3'200'000, 1'000, "Data", at(2024, 3, 12, 9, 0)), "Not enough space for Beach.jpg",
       "It needs 3.2 MB and your Mac has 1 KB free. It stays ready to save until Tue, 12 Mar.", "Free up space\u2026", DropGlyph::disk,
       "Halvo Drop: could not save \u2039Beach.jpg\u203A from \u2039maya#4821\u203A (needs 3.2 MB, 1 KB free on \u2039Data\u203A)"},
      {DropFailure::macsUnconfirmed(photo(), {"bo", 1000}, 4), "bo's Macs changed",
       "bo's Macs changed and Halvo couldn't confirm the new one. It wasn't sent.", "Check with bo", DropGlyph::shieldCheck,
       "Halvo Drop: \u2039Beach.jpg\u203A to \u2039bo#1000\u203A not sent (their device list version 4 did not verify)"},
      {DropFailure::uploadRefused(photo(), 2, DropFailure::UploadRefusal::conflict), "Couldn't send Beach.jpg",
       "Halvo couldn't send Beach.jpg.", "Send again", DropGlyph::failed,
       "Halvo Drop: \u2039Beach.jpg\u203A upload stopped (chunk 2 was already stored with other bytes)"},
      {DropFailure::uploadRefused(photo(), 2, DropFailure::UploadRefusal::checksum), "Couldn't send Beach.jpg",
       "Halvo couldn't send Beach.jpg.", "Send again", DropGlyph::failed,
       "Halvo Drop: \u2039Beach.jpg\u203A upload refused (chunk 2's checksum did not match 3 times)"},
      {DropFailure::groupFull({"bo", 1000}), "The group is full", "Groups hold 20 people.", "OK", DropGlyph::people,
       "Halvo Drop: \u2039bo#1000\u203A not added (the group has 20 people)"},
      {DropFailure::openFailed(photo(), false, "the quarantine flag was gone and could not be set again (EPERM)"),
       "Couldn't open Beach.jpg", "Beach.jpg wasn't opened: macOS could not be set to check it first.", "OK", DropGlyph::failed,
       "Halvo Drop: could not open \u2039Beach.jpg\u203A (the quarantine flag was gone and could not be set again (EPERM))"},
      {DropFailure::openFailed(photo(), true, "gone"), "Couldn't open Beach.jpg",
       "Beach.jpg isn't where Halvo saved it anymore. It was moved, renamed or deleted.", "OK", DropGlyph::failed,
       "Halvo Drop: could not open \u2039Beach.jpg\u203A (gone)"},
      {DropFailure::of(FailureCase::isYou), "That's you", "That's you.", "OK", DropGlyph::people,
       "Halvo Drop: request not sent (it was this account's own name#tag)"},
      {DropFailure::nameRefused(DropFailure::NameRefusal::full), "Pick another name",
       "That name is taken by too many people. Add a letter or a number.", "Pick another name", DropGlyph::failed,
       "Halvo Drop: name not set (full)"},
      {DropFailure::saveFailed({"a\u2039b\u203A.pdf", 10, DropFileKind::pdf}, {"maya", 4821}, "EACCES", at(2024, 3, 12, 9, 0)),
       "Couldn't save a\u2039b\u203A.pdf",
       "Halvo couldn't write a\u2039b\u203A.pdf to Downloads \u203A Halvo Shared. It stays ready to save until Tue, 12 Mar.",
       "Try again", DropGlyph::disk, "Halvo Drop: could not save \u2039a<b>.pdf\u203A from \u2039maya#4821\u203A (EACCES)"},
  };
  for (const Row& row : rows) {
    const DropFailure& f = row.failure;
    EXPECT_EQ(f.title(), row.title);
    // The message needs now to say "today": the file ended at 09:05 and now is 18:00 on the same
    // day. It also needs a locale and a zone. The log line takes just the zone and writes "9:05",
    // so logs don't vary with the reader's language.
    EXPECT_EQ(f.message(now, "en_GB", "UTC"), row.message);
    EXPECT_EQ(f.fixTitle(), row.fixTitle);
    EXPECT_EQ(f.glyph(), row.glyph) << row.title;
    EXPECT_EQ(f.logLine("UTC"), row.line);
  }
  // Two failures of the same case are still different when their files differ. The mapping test
  // below depends on this, since it compares whole failures.
  EXPECT_NE(DropFailure::notOnServer(photo()), DropFailure::notOnServer({"other.jpg", 1, DropFileKind::photo}));
  // The fix alone gives the bare words. The failure's fixTitle adds the person's name, which makes
  // "Check with bo".
  EXPECT_EQ(title(DropFix::checkWith), "Check with");
}

// Server refusals, calls without an answer and unreadable answers all go through
// DropFailure::from. The error says what went wrong, and the context supplies the file, friend,
// route and version that the error doesn't carry.
TEST(DropFailures, RefusedCallsBecomeTheirFailures) {
  DropFailureContext context;
  context.file = photo();
  context.to = "maya";
  context.route = "POST /v1/drops";
  context.version = "6.1";
  context.what = "send";
  // Every error here has status 409, so the code and the fields alone must account for the
  // different results. The fields text has to decode, because the result is dereferenced straight
  // away.
  auto server = [](std::string code, std::string fields = "{}") {
    DropServerError error;
    error.status = 409;
    error.rawCode = std::move(code);
    error.fields = *DropErrorFields::decode(fields);
    return error;
  };
  struct Row {
    DropServerError error;
    // Unset means that the refusal turns into no failure, so whoever made the call has to deal
    // with it.
    std::optional<DropFailure> failure;
  };
  // Several rows show what fills a gap. An unknown capability counts as friends, a missing handle
  // becomes the context's name with tag 0, missing quota limits come from DropLimits, and a
  // missing retry time becomes 60 seconds. The reset time arrives in milliseconds: 1700000000000
  // is 1,700,000,000 seconds. An unknown code becomes a server error made of the route, the code
  // and any detail.
  std::vector<Row> rows = {
      {server("unauthorized"), DropFailure::of(FailureCase::signedOut)},
      {server("update_required"), DropFailure::updateRequired("6.1", "a newer version")},
      {server("capability_off", R"({"capability":"boats"})"), DropFailure::capabilityOff(DropCapability::friends)},
      {server("capability_off", R"({"capability":"links"})"), DropFailure::capabilityOff(DropCapability::links)},
      {server("name_invalid", R"({"detail":"reserved"})"), DropFailure::nameRefused(DropFailure::NameRefusal::reserved)},
      {server("not_friends", R"({"name":"bo","tag":"1234"})"), DropFailure::notFriends(photo(), {"bo", 1234})},
      {server("blocked"), DropFailure::notFriends(photo(), {"maya", 0})},
      {server("recipient_outdated", R"({"version":5})"), DropFailure::tooOld({"maya", 0}, "5", "6.6")},
      {server("too_large", R"({"detail":"body"})"), DropFailure::serverError("POST /v1/drops")},
      {server("too_large"), DropFailure::tooBig(photo(), "maya", 2'000'000'000)},
      {server("quota_live"), DropFailure::liveFull(photo(), 0, 0)},
      {server("quota_month", R"({"resetsAt":1700000000000})"),
       DropFailure::monthUsed(photo(), 0, 20'000'000'000, DropDate(std::chrono::seconds(1'700'000'000)))},
      {server("chunk_index", R"({"index":3})"), DropFailure::uploadRefused(photo(), 3, DropFailure::UploadRefusal::wrongShape)},
      {server("drop_state"), DropFailure::uploadStopped(photo(), "stopped")},
      {server("already_saved"), DropFailure::alreadySaved(photo(), "maya")},
      {server("rate_limited"), DropFailure::rateLimited("send", 60)},
      {server("op_reused", R"({"detail":"twice"})"), DropFailure::serverError("POST /v1/drops op_reused twice")},
      {server("wat"), DropFailure::serverError("POST /v1/drops wat")},
      {server("self"), DropFailure::of(FailureCase::isYou)},
      {server("device_unknown"), std::nullopt},
      {server("checksum_mismatch"), std::nullopt},
      {server("storage_unavailable"), std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(DropFailure::from(row.error, context), row.failure) << row.error.rawCode;
  EXPECT_EQ(DropFailure::rateLimited("send", 60).reason({}), "rate limit, retry in 60 s");

  // The second argument decides here: true gives the waiting-for-internet failure with the
  // context's file and friend, false gives a server error that names the route.
  auto offline = DropCallFailure::noAnswer(-1009, true);
  EXPECT_EQ(DropFailure::from(offline, context), DropFailure::offline(photo(), "maya"));
  auto lost = DropCallFailure::noAnswer(-1001, false);
  EXPECT_EQ(DropFailure::from(lost, context)->reason({}), "POST /v1/drops no answer");
  // A call can be answered with status 200 and still fail when its body can't be used, so the
  // status goes into the text along with the reason.
  auto bad = DropCallFailure::bad(200, "not a JSON object");
  EXPECT_EQ(DropFailure::from(bad, context), DropFailure::serverError("POST /v1/drops HTTP 200 not a JSON object"));
  // A context nobody has filled in holds words that fit into a sentence, so a message built from
  // it doesn't show gaps.
  DropFailureContext empty;
  EXPECT_EQ(empty.file.name, "the file");
  EXPECT_EQ(empty.to, "a friend");
  EXPECT_EQ(empty.what, "request");
}

TEST(DropHandles, ParsingTheNameRuleAndLookalikes) {
  struct Parse {
    std::string text;
    std::optional<DropHandle> handle;
  };
  // Whitespace around the text is trimmed, Unicode kinds included, and letters are lowered before
  // the name is checked. Whitespace inside is refused. The tag must be four ASCII digits from 1000
  // to 9999, so "0123", "+123" and Arabic-Indic digits fail even though a number parser might take
  // some of them.
  for (const Parse& row : {Parse{"  Ann#1234\n", DropHandle{"ann", 1234}}, Parse{"ann#0123", std::nullopt}, Parse{"ann#123", std::nullopt},
                           Parse{"ann#12345", std::nullopt}, Parse{"ann#+123", std::nullopt}, Parse{"ann #1234", std::nullopt},
                           Parse{"ann#12 4", std::nullopt}, Parse{"ann", std::nullopt}, Parse{"ann#1234#", std::nullopt},
                           Parse{"#1234", std::nullopt}, Parse{"a#1234", std::nullopt}, Parse{"ann#\u0661\u0662\u0663\u0664", std::nullopt},
                           Parse{"ann#9999", DropHandle{"ann", 9999}}, Parse{"ann#1000", DropHandle{"ann", 1000}},
                           Parse{"\u00A0ann#1234\u2028\u00A0", DropHandle{"ann", 1234}}, Parse{"ann\u00A0#1234", std::nullopt},
                           Parse{"\u3000\t", std::nullopt},
                           // Lower-cased by Unicode: the Kelvin sign is a k; an É is still no name character.
                           Parse{"\u212Aite#1234", DropHandle{"kite", 1234}}, Parse{"REN\u00C9#1234", std::nullopt}}) {
    EXPECT_EQ(DropHandles::parse(row.text), row.handle) << row.text;
  }
  EXPECT_EQ(DropHandles::parse("  Ann#1234\n")->description(), "ann#1234");
  struct Name {
    std::string name;
    bool valid;
  };
  // Twenty characters fit and twenty-one don't, and a single one is too short. Dots, hyphens and
  // underscores may stand between other characters, but not at an end or next to each other.
  // Capitals are refused because this check doesn't lower them; parse does that first.
  for (const Name& row : {Name{"ann.lee", true}, Name{"ann_lee", true}, Name{"a-1", true}, Name{std::string(20, 'a'), true},
                          Name{std::string(21, 'a'), false}, Name{"a", false}, Name{".ann", false}, Name{"ann-", false},
                          Name{"an..n", false}, Name{"an._n", false}, Name{"an n", false}, Name{"ren\u00e9", false},
                          Name{"Ann", false}}) {
    EXPECT_EQ(DropHandles::isValidName(row.name), row.valid) << row.name;
  }
  // Names that look alike must get the same key. "B1ll_Y" is lowered, its 1 becomes l and the
  // underscore is dropped, giving "bllly"; "bill.y" gets there through its i. Pairs merge too:
  // "rn" reads as m and "vv" as w. Keys are for comparing and not for showing.
  EXPECT_EQ(DropHandles::lookalikeKey("B1ll_Y"), "bllly");
  EXPECT_EQ(DropHandles::lookalikeKey("bill.y"), "bllly");
  EXPECT_EQ(DropHandles::lookalikeKey("rnaria"), "marla");
  EXPECT_EQ(DropHandles::lookalikeKey("maria"), "marla");
  EXPECT_EQ(DropHandles::lookalikeKey("vvill"), "wlll");
  // Lower-cased by Unicode: capitals beyond a to z meet their small letters.
  EXPECT_EQ(DropHandles::lookalikeKey("\u00C0NNA"), DropHandles::lookalikeKey("\u00E0nna"));
  EXPECT_EQ(DropHandles::lookalikeKey("\u212Aite"), "klte");

  // A confirmed friend to compare against. The request's "rnary" has the same key as "mary", and
  // the answer is the friend's handle, so the caller can say who the sender resembles.
  DropFriend mary{"p1", {"mary", 2222}, DropHue::red, DropFriend::Status::friend_, std::nullopt, {}, false, std::nullopt, std::nullopt};
  DropRequest request;
  request.from.handle = {"rnary", 1111};
  EXPECT_EQ(dropRequestLookalike(request, {mary}), (DropHandle{"mary", 2222}));
  // A friend who is still pending isn't compared, so the same name now gives no match.
  DropFriend pending = mary;
  pending.status = DropFriend::Status::pending;
  EXPECT_EQ(dropRequestLookalike(request, {pending}), std::nullopt);
  // The very same name and tag is that friend, not a lookalike. With the same name and another
  // tag, as in the next case, it is one, so both parts must be compared.
  request.from.handle = {"mary", 2222};
  EXPECT_EQ(dropRequestLookalike(request, {mary}), std::nullopt);
  request.from.handle = {"mary", 3333};
  EXPECT_EQ(dropRequestLookalike(request, {mary}), (DropHandle{"mary", 2222}));
  // A lookalike that the request already carries is returned even though the friend list is empty.
  request.lookalikeOf = DropHandle{"zed", 4444};
  EXPECT_EQ(dropRequestLookalike(request, {}), (DropHandle{"zed", 4444}));

  DropGroup group{"g", "Team", DropHue::blue, "p1", {{"p1", {"a", 1}, DropHue::red, {}}, {"p2", {"b", 2}, DropHue::red, {}}}};
  EXPECT_EQ(dropGroupMembersExcept(group, "p1").size(), 1u);
  // An id that belongs to no member removes nobody, so the full list comes back and not an error.
  EXPECT_EQ(dropGroupMembersExcept(group, "nobody").size(), 2u);
  // Goes through the complete list of kinds, so a kind added there later must be one of these
  // three or not ask first.
  for (DropFileKind kind : allDropFileKinds())
    EXPECT_EQ(dropKindAsksFirst(kind), kind == DropFileKind::app || kind == DropFileKind::installer || kind == DropFileKind::script);

  // The id holds whole seconds with the fraction cut off. The time ends in .900, so 800 ms earlier
  // is still second 1700000000, while 200 ms later falls in the next one and gives a new id.
  DropDate t = DropDate(std::chrono::milliseconds(1'700'000'000'900));
  DropRecentItem mac{DropRecentItem::FriendAddedMac{"p1", "MacBook Air", t}};
  EXPECT_EQ(mac.id(), "mac:p1:MacBook Air:1700000000");
  DropRecentItem sameSecond{DropRecentItem::FriendAddedMac{"p1", "MacBook Air", t - 800ms}};
  DropRecentItem nextSecond{DropRecentItem::FriendAddedMac{"p1", "MacBook Air", t + 200ms}};
  EXPECT_EQ(sameSecond.id(), mac.id());
  EXPECT_NE(nextSecond.id(), mac.id());
  DropArrival arrival;
  arrival.id = "D1";
  // The prefix tells apart items of different types that may carry the same id in one list.
  EXPECT_EQ(DropRecentItem{arrival}.id(), "in:D1");
  DropTransfer transfer;
  transfer.id = "D2";
  EXPECT_EQ(DropRecentItem{transfer}.id(), "out:D2");
  DropLink link;
  link.id = "D3";
  EXPECT_EQ(DropRecentItem{link}.id(), "link:D3");
}

// A send to one friend or to a group of five, differing just in its phase. The keptUntil date is
// the source of "Tue, 12 Mar" in the expected step details.
DropTransfer transferTo(bool group, DropSendPhase phase) {
  DropTransfer t;
  t.id = "D";
  t.file = photo();
  t.to = group ? DropRecipient::toGroup("g1") : DropRecipient::toFriend("p1");
  t.toName = group ? "Team" : "maya";
  t.people = group ? 5 : 1;
  t.phase = std::move(phase);
  t.keptUntil = at(2024, 3, 12, 9, 0);
  return t;
}
DropSendPhase sending(std::int64_t sent, std::int64_t total) { return {DropSendPhase::Case::sending, sent, total, {}, std::nullopt}; }
DropSendPhase uploaded(DropReceipts r) { return {DropSendPhase::Case::uploaded, 0, 0, r, std::nullopt}; }
DropSendPhase plain(DropSendPhase::Case c) { return {c, 0, 0, {}, std::nullopt}; }

// Writes a space after each state, the last one included, which is why the expected strings end in
// a space.
std::string statesOf(const std::vector<DropStep>& steps) {
  std::string out;
  for (const DropStep& s : steps) out += std::string(toString(s.state)) + " ";
  return out;
}

// One transfer goes through three functions that must agree: the short word, the status line and
// the four steps, which stand for encrypting, uploading, delivery and saving in that order.
TEST(DropWording, SendsLinesWordsAndSteps) {
  struct Row {
    DropTransfer transfer;
    std::string word, line, states;
  };
  DropSendPhase offline{DropSendPhase::Case::waitingOffline, 500, 1000, {}, std::nullopt};
  DropSendPhase failedNoMac{DropSendPhase::Case::failed, 0, 0, {}, DropFailure::noMacYet({"maya", 1})};
  DropSendPhase failedMonth{DropSendPhase::Case::failed, 0, 0, {}, DropFailure::monthUsed(photo(), 1, 2, {})};
  // Percentages are cut, not rounded, so 999 of 1000 stays at 99. An empty total gives 0 and too
  // many bytes give 100. 29 of 100 guards against floating point: 0.29 * 100 comes out just below
  // 29 and would be cut to 28. For a group the last step is done once saved and dismissed reach
  // all the people: 3 + 2 of 5 is done, 3 + 1 is not.
  std::vector<Row> rows = {
      {transferTo(false, sending(0, 0)), "sending", "Sending 0%", "done now todo todo "},
      {transferTo(false, sending(5, 1)), "sending", "Sending 100%", "done now todo todo "},
      {transferTo(false, sending(999, 1000)), "sending", "Sending 99%", "done now todo todo "},
      {transferTo(false, sending(29, 100)), "sending", "Sending 29%", "done now todo todo "},
      {transferTo(false, sending(57, 100)), "sending", "Sending 57%", "done now todo todo "},
      {transferTo(false, uploaded({1, 0, 0, 0, std::nullopt})), "sent", "Waiting for maya's Mac", "done done now todo "},
      {transferTo(false, uploaded({1, 1, 0, 0, std::nullopt})), "delivered", "Delivered", "done done done todo "},
      {transferTo(false, uploaded({1, 1, 1, 0, std::nullopt})), "saved", "Saved", "done done done done "},
      {transferTo(true, uploaded({5, 2, 1, 0, std::nullopt})), "saved", "Saved by 1 of 5", "done done done now "},
      {transferTo(true, uploaded({5, 5, 3, 2, std::nullopt})), "saved", "Saved by 3 of 5", "done done done done "},
      {transferTo(true, uploaded({5, 5, 3, 1, std::nullopt})), "saved", "Saved by 3 of 5", "done done done now "},
      {transferTo(true, uploaded({5, 0, 0, 0, std::nullopt})), "sent", "Sent to 5", "done done now todo "},
      {transferTo(false, offline), "waiting to send", "Waiting for Wi-Fi", "done now todo todo "},
      {transferTo(false, plain(DropSendPhase::Case::cancelled)), "cancelled", "Cancelled", "done todo todo todo "},
      {transferTo(false, plain(DropSendPhase::Case::unsent)), "unsent", "Unsent", "done todo todo todo "},
      {transferTo(false, plain(DropSendPhase::Case::encrypting)), "encrypting", "Encrypting", "now todo todo todo "},
      {transferTo(false, failedNoMac), "needs an update", "needs an update", "done todo todo todo "},
      {transferTo(false, failedMonth), "not sent", "not sent", "done todo todo todo "},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(dropStatusWord(row.transfer), row.word) << row.line;
    EXPECT_EQ(dropStatusLine(row.transfer), row.line);
    EXPECT_EQ(statesOf(dropSteps(row.transfer, "en_GB", "UTC")), row.states) << row.line;
  }
  auto waiting = dropSteps(transferTo(false, uploaded({1, 0, 0, 0, std::nullopt})), "en_GB", "UTC");
  EXPECT_EQ(waiting[3].title, "Saved by maya");
  EXPECT_EQ(waiting[3].detail, "or kept until Tue, 12 Mar");
  // One delivery is enough to mark a group's third step done, so its detail carries the real
  // count, "2 so far" of 5.
  auto group = dropSteps(transferTo(true, uploaded({5, 2, 1, 0, std::nullopt})), "en_GB", "UTC");
  EXPECT_EQ(group[1].title, "Sending to Team");
  EXPECT_EQ(group[2].title, "Delivered to 5 people");
  EXPECT_EQ(group[2].detail, "2 so far");
  EXPECT_EQ(group[3].detail, "the others have until Tue, 12 Mar");
  // A send held back offline still shows the bytes it got through, 500 of 1000 as "0.5 of 1 KB",
  // but has no progress value, so no bar is drawn as if it were moving.
  auto held = dropSteps(transferTo(false, offline), "en_GB", "UTC");
  EXPECT_EQ(held[1].title, "Uploaded");
  EXPECT_EQ(held[1].detail, "0.5 of 1 KB");
  EXPECT_EQ(held[1].progress, std::nullopt);
  // 1.5 of 3.2 MB is 46.875 percent. The title cuts it to 46 while progress keeps the exact
  // fraction.
  auto up = dropSteps(transferTo(false, sending(1'500'000, 3'200'000)), "en_GB", "UTC");
  EXPECT_EQ(up[1].title, "Uploading 46%");
  EXPECT_EQ(up[1].detail, "1.5 of 3.2 MB");
  EXPECT_DOUBLE_EQ(*up[1].progress, 1'500'000.0 / 3'200'000.0);
  // With a save time in the receipts, the last step shows that time in place of the kept-until
  // date, and the line below tells where the file went. For a group the encryption sentence stays
  // even after all five have saved.
  auto savedAt = transferTo(false, uploaded({1, 1, 1, 0, at(2024, 3, 5, 14, 30)}));
  EXPECT_EQ(dropSteps(savedAt, "en_GB", "UTC")[3].detail, "14:30");
  EXPECT_EQ(dropTruthLine(savedAt), "maya saved it to Downloads \u203A Halvo Shared");
  EXPECT_EQ(dropTruthLine(transferTo(false, sending(0, 1))), "End-to-end encrypted. Only maya's Macs can open it.");
  EXPECT_EQ(dropTruthLine(transferTo(true, uploaded({5, 5, 5, 0, std::nullopt}))),
            "End-to-end encrypted. Only the people in Team can open it.");
}

// Checks the wording for links, for arrivals and for the account's limits. A link has two lines:
// what it is doing now and how long it lasts.
TEST(DropWording, LinksArrivalsAndLimits) {
  struct Row {
    DropLinkPhase phase;
    std::string line, life;
  };
  DropDate four = at(2024, 3, 5, 16, 0);
  // One time field serves two meanings: for a ready link it is when the link will end, for an
  // ended one when it did. The other phases leave it at the epoch, and their lines must not show
  // it.
  auto phase = [](DropLinkPhase::Case c, std::int64_t sent, std::int64_t total, DropDate when) {
    DropLinkPhase p;
    p.kind = c;
    p.sent = sent;
    p.total = total;
    p.at = when;
    return p;
  };
  DropLinkPhase failed = phase(DropLinkPhase::Case::failed, 0, 0, {});
  failed.failure = DropFailure::of(FailureCase::emailUnconfirmed);
  std::vector<Row> rows;
  // Until the upload is finished there is no end time, so the life line gives the promised length
  // from the hours argument. A failed link falls back to the same sentence.
  rows.push_back({phase(DropLinkPhase::Case::uploading, 1, 4, {}), "Link copied \u00B7 25%", "works for 1 hour once it's all up"});
  rows.push_back({phase(DropLinkPhase::Case::paused, 1, 2, {}), "Paused at 50%", "works for 1 hour once it's all up"});
  rows.push_back({phase(DropLinkPhase::Case::paused, 29, 100, {}), "Paused at 29%", "works for 1 hour once it's all up"});
  rows.push_back({phase(DropLinkPhase::Case::ready, 0, 0, four), "Link ready", "works until 16:00"});
  rows.push_back({phase(DropLinkPhase::Case::ended, 0, 0, four), "Link ended", "ended at 16:00"});
  rows.push_back({phase(DropLinkPhase::Case::preparing, 0, 0, {}), "Making the link", "works for 1 hour once it's all up"});
  rows.push_back({phase(DropLinkPhase::Case::removed, 0, 0, {}), "Stopped sharing", "removed from the server"});
  rows.push_back({failed, "no link yet", "works for 1 hour once it's all up"});
  for (const Row& row : rows) {
    DropLink link{"L", photo(), std::nullopt, row.phase};
    EXPECT_EQ(dropStatusLine(link), row.line);
    EXPECT_EQ(dropLifeLine(link, "en_GB", "UTC", 1), row.life);
  }
  DropLink making{"L", photo(), std::nullopt, phase(DropLinkPhase::Case::preparing, 0, 0, {})};
  // Hours stay hours here: 24 gives "24 hours", where dropHoursText would say "1 day".
  EXPECT_EQ(dropLifeLine(making, "en_GB", "UTC", 24), "works for 24 hours once it's all up");
  EXPECT_EQ(dropLifeLine(making, "en_GB", "UTC", 0), "works for 0 hours once it's all up");
  DropArrival arrival;
  arrival.file = {"a.txt", 1, DropFileKind::text};
  arrival.keptUntil = at(2024, 3, 12, 9, 0);
  // A new arrival's default state gives the size and the date it is kept until. Once another Mac
  // has saved it, the text names that Mac from the state's place and leaves both out.
  EXPECT_EQ(dropSavedElsewhereText(arrival, "en_GB", "UTC"), "1 byte \u00B7 Kept until Tue, 12 Mar");
  arrival.state.kind = DropArrivalState::Case::savedOnOtherMac;
  arrival.state.place = "MacBook Air";
  EXPECT_EQ(dropSavedElsewhereText(arrival, "en_GB", "UTC"), "Your MacBook Air saved it. This Mac can save a copy too.");
  EXPECT_EQ(dropLimitsLine(DropLimits{}), "Files up to 2 GB, 20 GB a month, 10 GB waiting at once.");
}

}  // namespace
}  // namespace halvo
