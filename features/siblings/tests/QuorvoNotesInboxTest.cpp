/*
 * Checks the path from a notice on the session bus to a note in the store, first the parsing alone
 * and then the whole way. The second test delivers signals to an in-memory bus, runs the loop so
 * the inbox hears them, and reads the store. The inbox takes its time from a function the test
 * supplies, so the repeat window moves without the loop's clock.
 */
#include <gtest/gtest.h>

#include "features/siblings/QuorvoNotesInbox.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;

// Fields are trimmed before they are judged, so a title of spaces counts as empty. A field of the
// wrong type counts as missing: a null body leaves a good title standing, but a number and an
// array together leave nothing. Broken JSON and a byte that is not UTF-8 give no payload.
TEST(NotesInboxPayload, OnlyAnObjectWithATextTitleOrBodyIsANote) {
  using P = QuorvoNotesInbox::Payload;
  struct Case {
    const char* text;
    std::optional<P> payload;
  } cases[] = {
      {R"({"title":"  Weekly sync \n","body":"\tShip Friday. "})", P{"Weekly sync", "Ship Friday."}},
      {R"({"body":"Only a body"})", P{"", "Only a body"}},
      {R"({"title":"   "})", std::nullopt},
      {R"({"title":7,"body":["x"]})", std::nullopt},
      {R"({"title":"T","body":null,"extra":1})", P{"T", ""}},
      {R"(["title","body"])", std::nullopt},
      {"42", std::nullopt},
      {"{\"title\":", std::nullopt},
      {"", std::nullopt},
      {"{\"title\":\"\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(QuorvoNotesInbox::parsePayload(c.text), c.payload) << c.text;
  // The blank line appears only between two filled fields, so a note with one field has no stray
  // breaks.
  EXPECT_EQ(QuorvoNotesInbox::noteText({"Sync", "Notes"}), "Sync\n\nNotes");
  EXPECT_EQ(QuorvoNotesInbox::noteText({"", "Notes"}), "Notes");
  EXPECT_EQ(QuorvoNotesInbox::noteText({"Sync", ""}), "Sync");
}

TEST(NotesInbox, ANoticeFilesAMeetingsNoteFirstAndARepeatWithinThreeSecondsIsDropped) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus dbus{loop};
  // The store begins with one older note, which shows that new notes go in front of it and that it
  // is never lost.
  auto store = QuickNotesStore::stated(loop, {QuickNotesStore::Note{platform::Uuid::random(), "Older", "General", 1, 1}});
  auto inbox = std::make_shared<QuorvoNotesInbox>(store);
  double now = 1000;
  QuorvoBus bus(dbus);
  inbox->start(bus, loop, [&] { return now; });
  auto send = [&](std::vector<platform::DBusValue> args) {
    dbus.deliver({.sender = ":1.9", .path = "/app/quorvo", .interface = "app.halvo.notes", .member = "add",
                  .args = std::move(args)});
    loop.runUntilIdle();
  };
  const std::string text = R"({"title":"Weekly sync","body":"Ship Friday."})";
  send({text});
  ASSERT_EQ(store->notes.peek().size(), 2u);
  EXPECT_EQ(store->notes.peek()[0].text, "Weekly sync\n\nShip Friday.");
  EXPECT_EQ(store->notes.peek()[0].category, "Meetings");

  // Now 1002, two seconds after the text was filed at 1000, so it is dropped as a repeat.
  now += 2;
  send({text});
  EXPECT_EQ(store->notes.peek().size(), 2u) << "a repeat within 3 s was filed";
  // The same fields in another order are another text.
  send({std::string(R"({"body":"Ship Friday.","title":"Weekly sync"})")});
  EXPECT_EQ(store->notes.peek().size(), 3u);
  now += 2;  // 4 s after the first, 2 s after the reordered one
  send({text});
  EXPECT_EQ(store->notes.peek().size(), 4u);

  send({});                  // no text
  send({std::int32_t(12)});  // not a text
  send({std::string("not json")});
  // None of the three malformed notices files anything, and none disturbs the notes already there.
  EXPECT_EQ(store->notes.peek().size(), 4u);
  EXPECT_EQ(store->notes.peek().back().text, "Older");
}
