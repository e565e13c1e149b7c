// The writing pane's foot hints and their narrower variants, the header's side width, and the
// saved wings' width.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/notes/jot/JotPane.hpp"
#include "features/notes/jot/QuickNoteIsland.hpp"

namespace halvo {
namespace {

using Destination = JotPresenter::Destination;
using Act = QuickNoteHint::Act;

std::vector<std::string> words(const std::vector<QuickNoteHint>& hints) {
  std::vector<std::string> out;
  for (const auto& h : hints) out.push_back(h.words);
  return out;
}

TEST(QuickNoteHint, HintsFollowTheDestinationModeAndWhatExists) {
  using W = std::vector<std::string>;
  struct Case {
    const char* name;
    Destination destination;
    bool append;
    std::optional<std::string> title;
    bool hasNotes;
    std::optional<std::string> list;
    W words;
  };
  const Case cases[] = {
      {"no note yet: no Tab", Destination::notes, false, std::nullopt, false, std::nullopt,
       W{"saves to Notes", "makes it a to-do", "closes"}},
      {"a note exists", Destination::notes, false, std::nullopt, true, std::nullopt,
       W{"saves to Notes", "makes it a to-do", "closes", "appends"}},
      {"appending", Destination::notes, true, "Groceries", true, std::nullopt,
       W{"adds to \u201CGroceries\u201D", "makes it a to-do", "closes", "new note"}},
      {"append mode without a title saves", Destination::notes, true, std::nullopt, true, std::nullopt,
       W{"saves to Notes", "makes it a to-do", "closes", "appends"}},
      {"to-dos with a list", Destination::todo, false, "Groceries", true, "Inbox",
       W{"adds to \u201CInbox\u201D", "a to-do per line", "closes"}},
      {"to-dos without a list", Destination::todo, false, std::nullopt, false, std::nullopt,
       W{"Reminders has no default list", "a to-do per line", "closes"}},
  };
  for (const auto& c : cases) {
    const auto hints = QuickNoteHint::hints(c.destination, c.append, c.title, c.hasNotes, c.list);
    EXPECT_EQ(words(hints), c.words) << c.name;
    for (const auto& h : hints) {
      EXPECT_EQ(h.warns, h.words == "Reminders has no default list") << c.name << ": " << h.words;
      EXPECT_EQ(h.act == Act::flip, h.keys == std::vector<std::string>{"tab"}) << c.name << ": " << h.words;
    }
  }
  // The modifiers as this desktop names them; Return is the foot's own cap.
  using Keys = std::vector<std::string>;
  const auto todo = QuickNoteHint::hints(Destination::todo, false, std::nullopt, false, "Inbox");
  EXPECT_EQ(todo[0].keys, Keys{"\u23CE"});
  EXPECT_EQ(todo[1].keys, (Keys{"Shift", "\u23CE"}));
  EXPECT_EQ(todo[1].id(), "Shift\u23CEa to-do per line");
  // The to-do chord is the one the editor answers: Super and Return.
  const auto notes = QuickNoteHint::hints(Destination::notes, false, std::nullopt, false, std::nullopt);
  EXPECT_EQ(notes[0].keys, Keys{"\u23CE"});
  EXPECT_EQ(notes[1].keys, (Keys{"Super", "\u23CE"}));
}

TEST(QuickNoteHint, VariantsDropClosesThenKeepTheFirstTwo) {
  const auto four = QuickNoteHint::hints(Destination::notes, false, std::nullopt, true, std::nullopt);
  const auto v4 = QuickNoteHint::variants(four);
  ASSERT_EQ(v4.size(), 3u);
  EXPECT_EQ(words(v4[0]), words(four));
  EXPECT_EQ(words(v4[1]), (std::vector<std::string>{"saves to Notes", "makes it a to-do", "appends"}));
  EXPECT_EQ(words(v4[2]), (std::vector<std::string>{"saves to Notes", "makes it a to-do"}));

  // Three hints: without "closes" is already the first two, so only two variants.
  for (const auto& three : {QuickNoteHint::hints(Destination::notes, false, std::nullopt, false, std::nullopt),
                            QuickNoteHint::hints(Destination::todo, false, std::nullopt, false, "Inbox")}) {
    const auto v = QuickNoteHint::variants(three);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1].size(), 2u);
  }
  EXPECT_TRUE(QuickNoteHint::variants({}).empty());
  const std::vector<QuickNoteHint> onlyEscape{{{"esc"}, "closes"}};
  EXPECT_EQ(QuickNoteHint::variants(onlyEscape).size(), 1u);
}

TEST(JotPaneGeometry, HeaderSidesAndWingWidths) {
  struct Side {
    double housing, side;
  };
  for (const auto& c : {Side{200, 140}, Side{0, 240}, Side{-50, 240}, Side{600, 0},
                        Side{std::numeric_limits<double>::infinity(), 140}, Side{std::nan(""), 140}})
    EXPECT_EQ(JotPane::headerSide(c.housing), c.side) << c.housing;

  // Short words: the 104-point floor; the undo caps (Super Z, wider than the floor leaves
  // room for) count only when the receipt undoes.
  EXPECT_EQ(SavedWings::wing("Undone", false), 104);
  EXPECT_EQ(SavedWings::wing("Undone", true), std::ceil(22 + QuickNoteIsland::undoKeysWidth() + 7) + 11);
  EXPECT_GT(SavedWings::wing("Undone", true), 104);
  const double long1 = SavedWings::wing("Added 3 to \u201CGroceries and household chores\u201D", false);
  const double long2 = SavedWings::wing("Added 3 to \u201CGroceries and household chores for the week ahead\u201D", false);
  EXPECT_GT(long1, 104);
  // The words' share stops at 220 points.
  EXPECT_LE(long2, std::ceil(220 + 25) + 11);
  // Two wings and the notch between them make the island's width.
  EXPECT_EQ(QuickNoteIsland::receiptWidth("Undone", false, 200), 186 + 2 * SavedWings::wing("Undone", false));
}

}  // namespace
}  // namespace halvo
