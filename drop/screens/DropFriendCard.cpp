/*
 * Draws one friend's card from the store's current record: a head, a facts box and a strip of
 * actions. The strip is a small state machine kept in ask, moving from links to a remove or block
 * question and, after a removal, to a note with Undo. Confirming starts a coroutine on the run
 * loop, which calls the store and then updates ask or the nav. Once the store has dropped the
 * friend, the card draws a kept copy, or nothing if there is none. The store, nav and loop are raw
 * pointers used across awaits, so they must outlive the tasks.
 */
#include "drop/screens/DropFriendCard.hpp"

#include "drop/model/DropTexts.hpp"
#include "drop/screens/DropCardParts.hpp"
#include "drop/screens/DropScreen.hpp"
#include "drop/store/DropStore.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/drop/DropNameTag.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The question or note shown in place of the links.
struct Ask {
  // The first press on a link leads to remove or block, which change nothing in the store; removed
  // comes from a finished removal, or is derived in body while one is running.
  enum class Kind { none, remove, block, removed };
  Kind kind = Kind::none;
  std::optional<DropFriend> removed;  // removed: the friend as the card drew it
  bool operator==(const Ask&) const = default;
};

View dropFriendCardButton(std::string title, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = HalvoButton::Size::small;
  b.action = std::move(action);
  return b;
}

// The route is kept for the note before the call: the service may say the friend is gone
// before its answer comes, and the card would give way to home in between.
platform::Task<void> removeTask(DropStore* store, DropNav* nav, DropFriend drawn, State<Ask> ask) {
  // The whole friend is kept, not just the id, since the note needs the name and Undo needs the
  // handle after the store has forgotten both.
  nav->removed.set(drawn);
  co_await store->removeFriend(drawn.id);
  // The outcome is read from the store and not from the call: a friend still there means the
  // removal was refused. The kept copy must then go too, or it would linger for a friend who never
  // left.
  if (store->friendWith(drawn.id)) {
    nav->removed.set(std::nullopt);
    ask.set(Ask{});  // refused: the card looks as before
    co_return;
  }
  // The card now holds its own copy in ask, which body prefers over the one in the nav.
  ask.set(Ask{Ask::Kind::removed, drawn});
}

// The id and handle are taken by value because the friend's record, and the card with it, may
// vanish while the call is awaited.
platform::Task<void> blockTask(DropStore* store, DropNav* nav, std::string id, DropHandle handle) {
  co_await store->block(std::move(id), std::move(handle));
  nav->goHome();
}

// Undo cannot bring the friendship back: it asks them again.
platform::Task<void> undoTask(DropStore* store, DropNav* nav, DropHandle handle, State<Ask> ask) {
  // The store is given the handle as one text, name and tag joined by a hash: the name "mia" with
  // tag 42 becomes "mia#42". The raw name is used, since the invisible direction marks meant for
  // sentences would make it a different name.
  auto went = co_await store->addFriend(handle.name + "#" + std::to_string(handle.tag));
  (void)went;  // a refusal is the store's failure to show
  // The note is cleared and the card left whether or not the request went through, so a refusal is
  // seen on the home pane and not here.
  ask.set(Ask{});
  nav->removed.set(std::nullopt);
  nav->goHome();
}

// Wraps the store's call in a task that start can spawn; the id is moved into the coroutine's
// frame and so outlives the switch's closure call.
platform::Task<void> alwaysSaveTask(DropStore* store, bool on, std::string id) { co_await store->setAlwaysSave(on, std::move(id)); }

}  // namespace

// Both additions are optional and independent: with no date and no old version the text is just
// "Friends". The locale and time zone matter because the same instant can fall in different months
// in two zones.
std::string dropFriendFactsText(const DropFriend& f, std::string_view locale, std::string_view timeZone) {
  std::string text = "Friends";
  if (f.since) {
    text += " since ";
    text += dropMonthYearText(*f.since, locale, timeZone);
  }
  if (f.tooOldVersion) {
    text += " · Halvo ";
    text += *f.tooOldVersion;
    text += " on their Mac";
  }
  return text;
}

// Expects the raw name, not one already isolated. The folder name is worked out from it first and
// isolated afterwards, so the marks serve the sentence without entering the folder's name, and
// each of the two inserted names is set apart by itself.
std::string dropAlwaysSaveLine(const std::string& name) {
  std::string line = "Files from ";
  line += dropIsolated(name);
  line += " go straight to Downloads › Halvo Shared › ";
  line += dropIsolated(dropSenderFolderName(name));
  line += ". Apps, installers and scripts still ask.";
  return line;
}

View DropFriendCard::body(Ctx& ctx) const {
  auto ask = ctx.state("ask", Ask{});
  auto words = ctx.state("words", showsWords);
  const FocusIn::Change change = ctx.env(kitenv::surfaceChange);
  // Without a screen or a store there is nothing to draw, and everything below may use both
  // unchecked.
  if (!live || !live->deps().store) return EmptyView();
  DropStore* store = live->deps().store;
  (void)live->revision.get();
  DropNav* nav = &live->nav();
  std::optional<DropFriend> drawn = store->friendWith(id);
  // Gone while the removal runs: the note shows already, with the friend as drawn.
  bool removing = false;
  // The copy in ask wins, being the one this card's own finished removal left. The nav's copy is
  // used when its id matches, so a friend removed from another card is not drawn here.
  if (!drawn) {
    const auto& kept = nav->removed.get();
    if (ask.get().kind == Ask::Kind::removed) drawn = ask.get().removed;
    else if (kept && kept->id == id) drawn = kept;
    removing = drawn.has_value();
  }
  // The friend is gone and no removal is known, for example because the other side ended it; the
  // card draws nothing.
  if (!drawn) return EmptyView();
  const DropFriend f = *drawn;
  // For use inside sentences. The face disc and dropAlwaysSaveLine get the raw f.handle.name
  // instead, the latter because it isolates the name itself.
  const std::string name = dropIsolated(f.handle.name);
  platform::RunLoop* loop = live->deps().loop;
  // Copied into the buttons' closures, which run after body has returned, so it captures the loop
  // by value. Without a loop the task is dropped before it is spawned and the press has no effect.
  const auto start = [loop](platform::Task<void> task) {
    if (loop) platform::spawn(*loop, std::move(task));
  };

  // Head: face, handle, facts, Macs, and "Send a file".
  HalvoType handleType;
  handleType.size = 20;
  handleType.weight = HalvoType::Weight::semibold;
  handleType.lineHeight = 1.2;
  handleType.tracking = -0.012;
  // A long handle or facts line wraps under itself, in the column beside the face; the
  // name's own direction marks stay inside it, off the tag after it.
  std::vector<View> about{halvoType(dropNameTagText(name, f.handle.tag, Font::regular), handleType).fixedSize(false, true),
                          styledText(dropFriendFactsText(f, store->locale(), store->timeZone()), HalvoType::body)
                              .fixedSize(false, true)
                              .padding(EdgeInsets{3, 0, 0, 0})};
  // The row is left out when no Macs are known, and its 8 points of padding with it, so the head
  // does not keep an empty gap.
  if (!f.macs.empty()) {
    std::vector<View> pills;
    for (const auto& m : f.macs) pills.push_back(View(DropMacPill{m}).id("drop.mac." + m.name));
    about.push_back(HStack(VAlign::center, 6, std::move(pills)).padding(EdgeInsets{8, 0, 0, 0}));
  }
  std::vector<View> head{View(DropFaceDisc{DropFaceLook{f.hue, f.handle.name, false, {}}, 64}),
                         VStack(HAlign::leading, 0, std::move(about))
                             .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading()))
                             .layoutPriority(1)};
  // Sending needs both an accepted friendship and the store's live capabilities, so the button is
  // also missing for a friendship still pending.
  if (f.status == DropFriend::Status::friend_ && store->liveCapabilities()) {
    head.push_back(dropSendFileButton(live, DropRecipient::toFriend(f.id), name));
  }

  // Facts box: always-save, the words.
  // The drawn friend's value: the store's while it has them, the one kept under the note after.
  const Binding<bool> saves([on = f.alwaysSave] { return on; },
                            [start, store, fid = f.id](bool on) { start(alwaysSaveTask(store, on, fid)); });
  // The switch shows the value this drawing was made with; flipping it just starts the task, and
  // the new position appears when the card is drawn again from a changed record. The thin
  // rectangle between the rows is their divider.
  std::vector<View> facts{
      View(DropCardRow{"Always save from " + name, dropAlwaysSaveLine(f.handle.name),
                       View(HalvoSwitch{saves, "Always save from " + name, HalvoSwitch::Look::settings})}),
      View(Shape::rect().fill(Palette::dropWhite07)).frame(FrameSpec{}.maxWidth(1e9).minHeight(0.5).maxHeight(0.5)),
      View(DropCardRow{"Check it's really " + name,
                       name + "'s Macs and yours show the same four words. Compare them in person or on a call.",
                       dropFriendCardButton(words.get() ? "Hide words" : "Show words", HalvoButton::Kind::secondary(),
                              [words] { words.set(!words.get()); })})};
  // The words may still be absent when the box is open; DropWordsBox then shows its waiting
  // sentence instead of this lead.
  if (words.get())
    facts.push_back(View(DropWordsBox{name + "'s Macs show these four words. Compare them with " + name + ":", f.words})
                        .padding(EdgeInsets{0, 14, 12, 14}));
  // The 16 points of padding come after the background and border, so they separate the box from
  // the head and are not filled.
  View box = VStack(HAlign::center, 0, std::move(facts))
                 .background(Shape::roundedRect(14).fill(Palette::dropWhite035))
                 .overlay(Shape::roundedRect(14).strokeBorder(Palette::dropWhite07, 0.5))
                 .padding(EdgeInsets{16, 0, 0, 0});

  // Actions: the links, or the open question, or the note after a removal.
  View actions = EmptyView();
  // A running removal overrides ask, which still says remove until the call is answered. Without
  // this the question would stay up, with a live Remove button, for a friend the store no longer
  // has.
  const Ask now = removing ? Ask{Ask::Kind::removed, f} : ask.get();
  switch (now.kind) {
    case Ask::Kind::none:
      // These two presses just open their question. The ellipsis on Remove announces it, and Block
      // gets the red link.
      actions = HStack(VAlign::center, 0,
                       {View(LinkButton{"Remove " + name + "…", std::nullopt, [ask] { ask.set(Ask{Ask::Kind::remove, std::nullopt}); }}),
                        Spacer(), View(DropRedLink{"Block", Glyph::blocked, [ask] { ask.set(Ask{Ask::Kind::block, std::nullopt}); }})})
                    .padding(EdgeInsets{12, 0, 0, 0});
      break;
    case Ask::Kind::remove:
      // The Remove closure carries a copy of the friend as drawn now, which removeTask keeps for
      // the note. Cancel resets ask to its empty value, which brings the links back.
      actions = View(DropConfirm{"Remove " + name + "?", name + " isn't told. You can add each other again any time.",
                                 DropConfirm::Tone::red,
                                 {dropFriendCardButton("Cancel", HalvoButton::Kind::secondary(), [ask] { ask.set(Ask{}); }),
                                  dropFriendCardButton("Remove", HalvoButton::Kind::destructive(),
                                         [start, store, nav, f, ask] { start(removeTask(store, nav, f, ask)); })}});
      break;
    case Ask::Kind::block:
      // The title gives the full handle with its tag, so that two friends of the same name are not
      // confused. The tag stands outside the isolated name and stays after it even when the name
      // is written right to left.
      actions = View(DropConfirm{
          "Block " + name + "#" + std::to_string(f.handle.tag) + "?",
          "Their requests and files stop reaching you, and they aren't told. Unblock in Settings.", DropConfirm::Tone::red,
          {dropFriendCardButton("Cancel", HalvoButton::Kind::secondary(), [ask] { ask.set(Ask{}); }),
           dropFriendCardButton("Block", HalvoButton::Kind::destructive(),
                  [start, store, nav, fid = f.id, h = f.handle] { start(blockTask(store, nav, fid, h)); })}});
      break;
    case Ask::Kind::removed: {
      // Both ways into this state fill removed, either from removeTask or from the override above;
      // the fallback to the drawn friend keeps the value defined regardless.
      const DropFriend gone = now.removed.value_or(f);
      // Plain and not red, since nothing is left to confirm. Undo gets the handle and not the id,
      // because it sends a new request by name and tag.
      actions = View(DropConfirm{dropIsolated(gone.handle.name) + " is no longer your friend", "Files already saved stay where they are.",
                                 DropConfirm::Tone::plain,
                                 {dropFriendCardButton("Undo", HalvoButton::Kind::secondary(), [start, store, nav, h = gone.handle, ask] {
                                   start(undoTask(store, nav, h, ask));
                                 })}});
      break;
    }
  }

  // The numbers 1 to 3 give the parts their order in the entrance, top to bottom. The ids stay the
  // same while the strip changes from links to question to note, so those changes happen within
  // one and the same part.
  return VStack(HAlign::leading, 0,
                {focusIn(HStack(VAlign::center, 16, std::move(head)), 1, change).id("head"), focusIn(box, 2, change).id("facts"),
                 focusIn(actions, 3, change).id("actions")})
      .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::topLeading()));
}

}  // namespace halvo
