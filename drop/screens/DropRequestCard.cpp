/*
 * Draws the card of one friend request and carries out its answer. body() finds the request in the
 * store by id at each look, so one that has left the list gives an empty view. When
 * dropRequestLookalike finds a friend of a similar name, the card changes over: a warning, another
 * sentence and ink, no words to check, and Ignore as the main button. The text functions turn
 * dates and counts into its sentences. An answer sets the shared busy state and starts answerTask
 * on the loop, which clears it and goes home.
 */
#include "drop/screens/DropRequestCard.hpp"

#include <algorithm>

#include "drop/model/DropHandles.hpp"
#include "drop/model/DropTexts.hpp"
#include "drop/screens/DropFaces.hpp"
#include "drop/screens/DropScreen.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/screens/DropCardParts.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/drop/DropNameTag.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "ui/Controls.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// Given to both dropBandSideWidth and DropPaneBand, so the room the texts are measured for is that
// of the band drawn.
constexpr double kCardWidth = 452;

// Only exactly 1 takes the singular, so 0 would read "0 friends"; the callers deal with counts
// below 1 before they come here.
std::string friendsWord(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " friend" : " friends");
}

// Sizes of the band's texts against their own: the least a text may take to fit its room.
constexpr double kHandleLeastScale = 0.6, kAskLeastScale = 0.85;

// The share of its size a text of `width` points takes to fit in `room` (1 when it fits),
// never below `least`; a hair of room is kept for rounding.
double dropRequestFitScale(double width, double room, double least) {
  // A text without width or a side without room keeps the full size, which also keeps zero out of
  // the division below.
  if (width <= 0 || room <= 0) return 1;
  // A text 200 wide in a room of 151 gets (151 - 1) / 200 = 0.75. At 400 wide the share would be
  // 0.375, so a `least` of 0.6 wins and the text, now 240 wide, still overruns its room.
  return std::clamp((room - 1) / width, least, 1.0);
}

View line(std::string text, double size, HalvoType::Weight weight, PaletteColor ink, double lineHeight) {
  return styledText(std::move(text), textStyle(size, weight, lineHeight, 0, ink));
}

// A new answer needs its own case in answerTask, whose switch has no default.
enum class Answer { accept, ignore, block };

// Runs one answer to its end, then frees the buttons and leaves the card. The id is taken by value
// so that the coroutine owns it across the co_await, when the request it came from may already be
// gone from the store. `store` and `nav` are plain pointers and have to outlive the wait.
platform::Task<void> answerTask(DropStore* store, DropNav* nav, std::string id, Answer answer, State<bool> busy) {
  switch (answer) {
    case Answer::accept: co_await store->accept(id); break;
    case Answer::ignore: co_await store->ignore(id); break;
    case Answer::block: co_await store->blockRequestSender(id); break;
  }
  // Reached once the store's call has finished. No result is looked at, so the card goes home in
  // the same way after each of the answers.
  busy.set(false);
  nav->goHome();
}

}  // namespace

// Gives a fragment for the middle of a sentence, hence the "in" before the month:
// dropLookalikeDetailText sets "It was made" in front of it.
std::optional<std::string> dropAccountMadeText(std::optional<DropDate> made, DropDate now, std::string_view locale,
                                               std::string_view timeZone) {
  if (!made) return std::nullopt;
  // The day is reckoned in `timeZone`, not by 24 hours. When no offset can be had, the text falls
  // through to month and year.
  if (const auto offset = dropDayOffset(*made, now, timeZone); offset && *offset == 0) return "today";
  return "in " + dropMonthYearText(*made, locale, timeZone);
}

// Starts with a space because body() sets it straight after the bold full stop. Without a date and
// with one friend in common it ends "It has 1 friend in common with you."
std::string dropLookalikeDetailText(const std::optional<std::string>& made, std::int64_t count) {
  std::string text = " It's a different account with the same name.";
  text += made ? " It was made " + *made + " and has" : std::string(" It has");
  text += " ";
  text += count <= 0 ? std::string("no friends") : friendsWord(count);
  text += " in common with you.";
  return text;
}

// Makes the same choices as dropAccountMadeText, but a missing date still gives words, since the
// facts line is shown with or without one.
std::string dropJoinedText(std::optional<DropDate> made, DropDate now, std::string_view locale, std::string_view timeZone) {
  if (!made) return "Joined recently";
  if (const auto offset = dropDayOffset(*made, now, timeZone); offset && *offset == 0) return "Joined today";
  return "Joined " + dropMonthYearText(*made, locale, timeZone);
}

// Names two friends at most and reckons the rest from `count`, not from `names`. `count` must not
// be less than the number of names, or the number would contradict the names after it; body() sees
// to that by passing the larger of the two.
std::string dropMutualFriendsText(const std::vector<std::string>& names, std::int64_t count) {
  if (count < 1) return "No friends in common";
  if (names.empty()) return friendsWord(count) + " in common";
  // The names written out, 1 or 2 here. With a count of 5 and two names, 5 - 2 gives "and 3 more";
  // with a count of 2 nothing is added.
  const std::int64_t shownCount = names.size() >= 2 ? 2 : static_cast<std::int64_t>(names.size());
  std::string shown;
  if (names.size() == 1) shown = names[0];
  else if (names.size() >= 2) shown = names[0] + " and " + names[1];
  std::string text = friendsWord(count) + " in common: " + shown;
  if (count > shownCount) text += " and " + std::to_string(count - shownCount) + " more";
  return text;
}

// Keeps the order of the request's handles. A handle not found among the friends is left out of
// the faces and of the count alike, so the pile can stand for fewer people than the words beside
// it.
DropFacePile dropCommonFacePile(const DropRequest& request, const std::vector<DropFriend>& friends) {
  constexpr std::size_t kShown = 5;
  constexpr double kFaceSize = 18;
  DropFacePile pile;
  pile.size = kFaceSize;
  std::size_t found = 0;
  for (const DropHandle& h : request.mutual) {
    const auto f = std::ranges::find_if(friends, [&](const DropFriend& x) { return x.handle == h; });
    if (f == friends.end()) continue;
    // Counted before the check for room, and the loop runs on after the pile is full, so that the
    // rest can be reckoned.
    ++found;
    if (pile.faces.size() < kShown) pile.faces.push_back(DropFaceLook{f->hue, f->handle.name, false, {}});
  }
  // Seven found leave 7 - 5 = 2, and exactly five leave 0. Both numbers are made int before the
  // subtraction because they are unsigned.
  pile.more = found > kShown - 1 ? static_cast<int>(found) - static_cast<int>(kShown) : 0;
  return pile;
}

// Fills the column from top to bottom, then sets the band above it. The number given to focusIn
// rises down the card: 0 for the band, 1 for warning and sentence, 2 for the facts, 3 for the
// answers. A new part should take the number that fits its place.
View DropRequestCard::body(Ctx& ctx) const {
  auto busy = ctx.state("busy", false);
  auto shownWords = ctx.state("words", false);
  const FocusIn::Change change = ctx.env(kitenv::surfaceChange);
  // Past this line `live` and `store` are set. The loop may still be null, which is checked when a
  // button is pressed.
  if (!live || !live->deps().store) return EmptyView();
  DropStore* store = live->deps().store;
  (void)live->revision.get();
  const auto& requests = store->requests();
  const auto it = std::ranges::find_if(requests, [&](const DropRequest& r) { return r.id == id; });
  if (it == requests.end()) return EmptyView();
  // Refers into the store's own list, so it serves only to build this view. The handlers outlive
  // the look and take a copy of the id, `rid`, instead.
  const DropRequest& request = *it;
  const auto lookalike = dropRequestLookalike(request, store->friends());
  const std::string name = dropIsolated(request.from.handle.name);
  // The list of handles and the count can differ. 2 handles with a count of 5 give 5, and 3
  // handles with a count of 0 give 3, so the number never falls below the names at hand.
  const std::int64_t common = std::max<std::int64_t>(static_cast<std::int64_t>(request.mutual.size()), request.mutualCount);
  // Read once, so that the warning and the joined text judge "today" by the same moment.
  const DropDate now = live->now();
  const std::string& zone = store->timeZone();

  DropNav* nav = &live->nav();
  platform::RunLoop* loop = live->deps().loop;
  const std::string rid = request.id;
  // Makes the press handler for one answer. Block, Ignore and Accept share the one busy state, so
  // while any of them runs a press on the others does nothing either.
  const auto answer = [store, nav, loop, rid, busy](Answer a) {
    return [store, nav, loop, rid, busy, a] {
      if (busy.get() || !loop) return;
      // Set before the task is spawned: if the task finished at once, a later set(true) would undo
      // its set(false) and leave the buttons off.
      busy.set(true);
      platform::spawn(*loop, answerTask(store, nav, rid, a, busy));
    };
  };
  const auto button = [](std::string title, bool primary, std::function<void()> action) {
    HalvoButton b;
    b.title = std::move(title);
    b.kind = primary ? HalvoButton::Kind::primary() : HalvoButton::Kind::secondary();
    b.action = std::move(action);
    return View(b);
  };

  std::vector<View> column;
  if (lookalike) {
    // The friend's handle in the paragraph's semibold, its tag in the tertiary ink.
    const auto span = [](std::string text, int weight, std::optional<Color> color = std::nullopt) {
      TextSpan s(std::move(text));
      s.weight = weight;
      s.color = color;
      return s;
    };
    // Spans of a single Text, so that the sentences wrap as one paragraph though weight and ink
    // change within it.
    const std::vector<TextSpan> warning{
        span("This isn't your friend ", Font::semibold), span(dropIsolated(lookalike->name), Font::semibold),
        span(std::string("#").append(std::to_string(lookalike->tag)), Font::semibold, Color(Palette::inkTertiary)),
        span(".", Font::semibold),
        span(dropLookalikeDetailText(dropAccountMadeText(request.from.accountMade, now, store->locale(), zone), common), Font::regular)};
    HalvoType warningType;
    warningType.size = 12.5;
    warningType.lineHeight = 1.45;
    warningType.ink = Palette::ink;
    column.push_back(
        focusIn(HStack(VAlign::top, 10,
                       {glyphs::view(Glyph::warning, 11.2, Font::medium, 16)
                            .frame(16, 16)
                            .foregroundColor(Palette::coral)
                            .padding(EdgeInsets{1, 0, 0, 0})
                            .frame(22, std::nullopt, Alignment::top())
                            .accessibilityHidden(true),
                        halvoType(Text(warning), warningType).fixedSize(false, true).layoutPriority(1)})
                    .padding(EdgeInsets{11, 12, 11, 12})
                    .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading()))
                    .background(Shape::roundedRect(12).fill(Palette::red.opacity(0.14)))
                    .overlay(Shape::roundedRect(12).strokeBorder(Palette::red.opacity(0.34), 0.5))
                    .id("drop.request.warning"),
                1, change).id("warning"));
  }
  column.push_back(focusIn(line(lookalike ? "If someone says they are " + name + ", check their name#tag with them before you accept."
                                          : name + " wants to send you files with Halvo.",
                                12.5, HalvoType::Weight::regular, Palette::inkSecondary, 1.35)
                               .fixedSize(false, true),
                           1, change).id("sentence"));
  std::vector<std::string> mutualNames;
  for (const auto& h : request.mutual) mutualNames.push_back(dropIsolated(h.name));
  // Two separate signs: the joined text turns salmon for a lookalike whatever its date, and the
  // friends text turns orange when none are shared, lookalike or not.
  const PaletteColor joinedInk = lookalike ? PaletteColor(Palette::salmon) : Palette::inkSecondary;
  const PaletteColor commonInk = common == 0 ? PaletteColor(Palette::orange) : Palette::inkSecondary;
  column.push_back(focusIn(HStack(VAlign::center, 18,
                          {HStack(VAlign::center, 7,
                                  {glyphs::view(Glyph::person, 9.1, Font::medium, 13)
                                       .foregroundColor(Palette::inkTertiary)
                                       .frame(13, 13)
                                       .accessibilityHidden(),
                                   line(dropJoinedText(request.from.accountMade, now, store->locale(), zone), 12,
                                        HalvoType::Weight::medium, joinedInk, 1.2)
                                       .lineLimit(1)}),
                           common >= 1 ? HStack(VAlign::center, 7,
                                                {View(dropCommonFacePile(request, store->friends())),
                                                 line(dropMutualFriendsText(mutualNames, common), 12,
                                                      HalvoType::Weight::medium, commonInk, 1.2)
                                                     .lineLimit(1)})
                                       : line(dropMutualFriendsText(mutualNames, common), 12, HalvoType::Weight::medium,
                                              commonInk, 1.2)
                                             .lineLimit(1)}),
                           2, change).id("facts"));
  // The words are read out only by someone who is not posing as a friend.
  const bool offersWords = !lookalike && request.words.has_value();
  // The link among the answers flips `shownWords`. offersWords is tested too, so words left open
  // vanish if a later look finds the request to be a lookalike.
  if (offersWords && shownWords.get())
    column.push_back(View(DropWordsBox{"Ask " + name + " to read out the words on their Mac:", request.words}).id("words"));
  std::vector<View> answers{View(LinkButton{"Block", Glyph::blocked, answer(Answer::block)}).fixedSize()};
  if (offersWords)
    answers.push_back(View(LinkButton{shownWords.get() ? "Hide the words" : "Check the words", std::nullopt,
                                      [shownWords] { shownWords.set(!shownWords.get()); }})
                          .fixedSize());
  // Parts the row: Block and the words link stay at the left, Ignore and Accept go to the right.
  answers.push_back(Spacer());
  // For a lookalike the weights are swapped: Ignore becomes the primary button and accepting
  // shrinks to a plain link.
  if (lookalike) {
    answers.push_back(View(LinkButton{"Accept anyway", std::nullopt, answer(Answer::accept)}).fixedSize());
    answers.push_back(button("Ignore", true, answer(Answer::ignore)));
  } else {
    answers.push_back(button("Ignore", false, answer(Answer::ignore)));
    answers.push_back(button("Accept", true, answer(Answer::accept)));
  }
  // Turns off the whole row, the words link included. The check inside `answer` is still needed
  // for a second press that comes before this view is drawn again.
  column.push_back(focusIn(HStack(VAlign::center, 8, std::move(answers)).disabled(busy.get()), 3, change).id("answers"));

  HalvoType headType;
  headType.size = 13;
  headType.weight = HalvoType::Weight::semibold;
  headType.lineHeight = 1.0;
  headType.ink = Palette::ink;
  // Where no notch width is supplied, 200 points are assumed.
  const double notch = live->deps().notchWidth ? live->deps().notchWidth() : 200;
  // Beside the notch the band's texts take a smaller size rather than being cut: the handle
  // is what the user checks with the requester, "wants to add you" gives way to 0.85.
  const double side = dropBandSideWidth(kCardWidth, notch);
  const std::string handleText = request.from.handle.name + "#" + std::to_string(request.from.handle.tag);
  // Measured at the full 13 points, then scaled. The side gives up 28 points, 20 of them to the
  // face disc. If the side were 126 and the handle 120 wide, the share would be 97 / 120 = 0.81
  // and the size about 10.5; the floor is 13 * 0.6 = 7.8.
  headType.size *= dropRequestFitScale(ui::TextMeasure::runWidth(handleText, headType.font()), side - 20 - 8, kHandleLeastScale);
  HalvoType askType;
  askType.size = 12;
  askType.weight = HalvoType::Weight::medium;
  askType.lineHeight = 1.0;
  askType.ink = Palette::inkSecondary;
  // This text has its side to itself and gives way less, to 12 * 0.85 = 10.2 points at the least.
  askType.size *= dropRequestFitScale(ui::TextMeasure::runWidth("wants to add you", askType.font()), side, kAskLeastScale);
  return VStack(HAlign::leading, 0,
                {focusIn(View(DropPaneBand{kCardWidth, notch,
                                   {View(DropFaceDisc{DropFaceLook{request.from.hue, request.from.handle.name, false, {}}, 20}),
                                    halvoType(dropNameTagText(request.from.handle.name, request.from.handle.tag, Font::medium),
                                              headType)},
                                   {halvoType(Text("wants to add you"), askType).lineLimit(1)}}),
                         0, change),
                 VStack(HAlign::leading, 12, std::move(column)).padding(EdgeInsets{2, 18, 16, 18})})
      .frame(kCardWidth, std::nullopt, Alignment::topLeading());
}

}  // namespace halvo
