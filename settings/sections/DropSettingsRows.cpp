/*
 * Draws the Drop settings: a header card with the account, and one row for each settings entry
 * that `DropSettingsRow` is given. Both subscribe to the store through `watch`, build their views
 * from what the store holds, and are built again when it announces a change. Changes go the other
 * way as tasks that `start` puts on the loop without waiting for them, so a control shows a new
 * value only once the store has it. Renaming and opening Drop happen on the notch, reached through
 * `openDropScreenFromSettings`. The text helpers at the end depend only on their arguments.
 */
#include "settings/sections/DropSettingsRows.hpp"

#include <algorithm>

#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "settings/sections/CodesSettingsRows.hpp"
#include "drop/model/DropTexts.hpp"
#include "drop/model/DropWording.hpp"
#include "drop/store/DropStore.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/CodesPopButton.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "kit/style/HalvoType.hpp"
#include "notch/NotchOpeners.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/drop/DropNameTag.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"

namespace halvo {

using namespace ui;
using E = SettingsEntryID;

namespace {


// Replaces the usual second line, in the name row and in the signed-out header, after an attempt
// to open the notch has failed.
const std::string couldNotOpenSentence = "Halvo couldn't open the notch on this screen. Click the notch, then open Drop.";

View dropText(const std::string& s, double size, Color ink = Palette::ink, int weight = Font::regular) {
  return plainText(s, size, weight, ink).fixedSize(false, true);
}

// Adds a plain "s", so it fits only words with a regular plural: 0 gives "0 friends", 1 gives "1
// friend".
std::string plural(std::int64_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Redraws the row on every change the Drop store announces.
struct DropWatch {
  // The subscriptions last as long as this object, so the view that keeps it decides how long the
  // store is followed.
  platform::Subscription subscription, emails;
};
// Redraws on each change of the store, and of the signed-in address where it is given.
void watch(Ctx& ctx, DropStore* store, platform::Signal<std::optional<std::string>>* emails = nullptr) {
  // The number has no meaning of its own. Each change bumps it, and the read at the end of this
  // function makes the view depend on it.
  auto tick = ctx.state("dropTick", 0);
  // This factory captures by reference and so has to run within the call. The two slots it
  // connects live on and therefore take `tick` by value.
  ctx.object<DropWatch>("dropWatch", [&] {
    auto* w = new DropWatch;
    if (store) w->subscription = store->objectWillChange().connect([tick] { tick.modify([](int& n) { ++n; }); });
    if (emails)
      w->emails = emails->connect([tick](const std::optional<std::string>&) { tick.modify([](int& n) { ++n; }); });
    return w;
  });
  (void)tick.get();
}

// Starts one store change and leaves it running; a refusal is the store's to record and
// show (its screens do), the control reads the store back.
void start(const DropSettingsContext& c, platform::Task<void> change) {
  // Without a loop or a store nothing is spawned. The callers make `change` by calling the store,
  // which happens before this check, so they need a store of their own accord.
  if (!c.loop || !c.store) return;
  platform::spawn(*c.loop, std::move(change));
}

// A handle as name#tag, the tag fainter, in the given size over the name's weight.
View handleText(const DropHandle& handle, double size, HalvoType::Weight weight) {
  return halvoType(dropNameTagText(handle.name, handle.tag, Font::medium),
                   HalvoType{size, weight, 1.0, 0, HalvoType::Face::system, PaletteColor(Palette::ink)})
      .fixedSize(false, true);
}

// A detail given by the caller replaces the catalogue's; the title always comes from the
// catalogue.
View row(E id, View trailing, std::optional<std::string> detail = std::nullopt, std::optional<RowIconSpec> icon = std::nullopt) {
  const auto& e = SettingsEntry::entry(id);
  return View(SettingsRow{e.title, detail ? detail : e.detail, icon, std::move(trailing)});
}

View dropPop(std::string title, std::function<void()> action, std::optional<Glyph> glyph = std::nullopt,
         std::optional<Glyph> trailing = std::nullopt) {
  return View(CodesPopButton{std::move(title), glyph, trailing, std::move(action)});
}

DropFaceLook faceOf(DropHue hue, const std::string& name) { return {hue, name, false, ""}; }

// A face, the name#tag over a status line, the buttons: one person of a list.
View personLine(DropHue hue, const DropHandle& handle, std::optional<std::string> status, std::vector<View> buttons) {
  // Without a status the name stands alone on its line, as in the list of blocked accounts; the
  // minimum height keeps such a line as tall as a row.
  std::vector<View> texts{handleText(handle, 13, HalvoType::Weight::medium)};
  if (status) texts.push_back(dropText(*status, 11.5, settingsInk::secondary));
  std::vector<View> line{View(DropFaceDisc{faceOf(hue, handle.name), 24}), VStack(HAlign::leading, 1, std::move(texts)),
                         Spacer(8)};
  for (auto& b : buttons) line.push_back(std::move(b));
  return HStack(VAlign::center, 10, std::move(line))
      .padding(EdgeInsets{8, 14, 8, 14})
      .frame(FrameSpec{}.minHeight(44).maxWidth(infinity).alignment(Alignment::leading()));
}

// ---- the rows ----

View alwaysSave(Ctx& ctx, const DropSettingsContext& c) {
  // `candidates` are the accepted friends, which the menu lists; `chosen` are those among them
  // whose files are always saved. Someone who has yet to accept is in neither.
  std::vector<DropFriend> candidates, chosen;
  for (const auto& f : c.store->friends())
    if (f.status == DropFriend::Status::friend_) {
      candidates.push_back(f);
      if (f.alwaysSave) chosen.push_back(f);
    }
  std::vector<std::string> names;
  for (const auto& f : chosen) names.push_back(f.handle.name);
  std::vector<View> label;
  if (!chosen.empty()) {
    DropFacePile pile;
    pile.size = 16;
    // At most three faces are drawn and the rest become a number: five chosen friends give three
    // faces and a `more` of 2. The text beside them counts differently, naming two and adding
    // "+3".
    for (std::size_t i = 0; i < std::min<std::size_t>(3, chosen.size()); ++i)
      pile.faces.push_back(faceOf(chosen[i].hue, chosen[i].handle.name));
    pile.more = chosen.size() > 3 ? static_cast<int>(chosen.size() - 3) : 0;
    label.push_back(View(std::move(pile)));
  }
  label.push_back(Text(alwaysSaveNamesText(names)).font(Font::system(12.5, Font::medium)).lineLimit(1).fixedSize());
  label.push_back(glyphs::view(Glyph::chevronDown, 7.238, Font::medium, 11).frame(11, 11).accessibilityHidden());
  const Shape plate = Shape::roundedRect(7);
  View face = kitChip(HStack(VAlign::center, 6, std::move(label)).foregroundColor(Color::white(candidates.empty() ? 0.38 : 1)),
                      ChipStyle{26, 10, 10, 7}, Palette::fillSoft)
                  .contentShape(plate);
  // The menu lists every accepted friend; a chosen one reads with a check mark before it.
  std::vector<std::string> titles;
  // Same order as `candidates`, because the menu answers with an index that `choose` looks up
  // there.
  for (const auto& f : candidates) titles.push_back((f.alwaysSave ? "\u2713 " : "") + f.handle.description());
  const auto presenter = ctx.env(popUpMenuPresenter);
  // Holds the button's latest place on screen, written by `onFrame` below and read at the click,
  // so the menu opens where the button is now.
  auto frame = ctx.state("frame", Rect{});
  // Works on the copy of the list the menu was built from. The store's list may change while the
  // menu is open, and an index into the new one could mean another person.
  auto choose = [c, candidates](int i) {
    // A negative index picks nobody. It is tested before the cast, which would turn it into a huge
    // number.
    if (i < 0 || static_cast<std::size_t>(i) >= candidates.size()) return;
    const DropFriend f = candidates[static_cast<std::size_t>(i)];
    // The menu toggles: picking a friend with a check mark takes the mark away, picking one
    // without sets it.
    const bool want = !f.alwaysSave;
    start(c, c.store->setAlwaysSave(want, f.id));
  };
  auto open = [presenter, titles, frame, choose] {
    if (presenter && *presenter) (*presenter)(PopUpMenuRequest{titles, -1, frame.get(), choose});
  };
  View menu = Button(face, open)
                  .onFrame([frame](Rect global) { frame.set(global); })
                  .accessibilityLabel(SettingsEntry::entry(E::dropAlwaysSave).title)
                  .disabled(candidates.empty());
  return row(E::dropAlwaysSave, menu);
}

View saveTo(const DropSettingsContext& c) {
  auto open = [c] {
    const std::filesystem::path shared = c.downloads / "Halvo Shared";
    std::error_code error;
    // Looked up at each click, so the folder is found as soon as it exists; until then Downloads
    // itself opens. `symlink_status` looks at the entry and not at a link's target, and with
    // `error` passed a failed lookup doesn't throw.
    const bool there = std::filesystem::exists(std::filesystem::symlink_status(shared, error));
    if (c.open) (void)c.open((there ? shared : c.downloads).string());
  };
  return row(E::dropSaveTo, dropPop("Downloads \u203A Halvo Shared", open, Glyph::finder).help("Show in Finder"));
}

// g++ 12 at -O3 reads the chosen name's copy before it is built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
View receivingMac(const DropSettingsContext& c) {
  const DropReceivingChoice choice = DropReceivingChoice::of(c.store->session());
  // No options means there is nothing to choose between, so the row shows a plain value in place
  // of a pop-up.
  if (choice.options.empty()) return row(E::dropReceivingMac, View(SettingsValue{choice.value}));
  std::vector<PopUpButton<std::string>::Option> options;
  for (const auto& [name, title] : choice.options) options.push_back({name, title});
  const std::string current = choice.selected;
  // The getter returns the Mac read in this pass, so the pop-up keeps showing the old one until
  // the store has made the change and the row is built again.
  Binding<std::string> selection([current] { return current; }, [c, current](std::string name) {
    // Picking the Mac that already receives starts no change.
    if (name == current) return;
    start(c, c.store->setReceivingMac(name));
  });
  return row(E::dropReceivingMac,
             View(PopUpButton<std::string>{std::move(options), selection, SettingsEntry::entry(E::dropReceivingMac).title}));
}
#pragma GCC diagnostic pop

View locked() {
  // The children are ignored and one label stands for them, so the lock and the text are read as a
  // single sentence that also says the setting is fixed.
  View trailing = HStack(VAlign::center, 5,
                         {glyphs::view(Glyph::lock, 9.492, Font::medium, 12).frame(12, 12).accessibilityHidden(),
                          Text("Always ask").font(Font::system(12.5)).fixedSize()})
                      .foregroundColor(settingsInk::secondary)
                      .accessibilityElement(AccessibilityChildren::ignore)
                      .accessibilityLabel("Always ask, can't be changed");
  return row(E::dropAppsAsk, trailing);
}

View linkLife(const DropSettingsContext& c) {
  const DropLimits& l = c.store->limits();
  // The catalogue's sentence and the limits line are joined into one detail. Either may be empty,
  // and the space goes in only when both are there.
  std::string detail = SettingsEntry::entry(E::dropLinkLife).detail.value_or("");
  const std::string limits = dropLimitsLine(l);
  if (!detail.empty() && !limits.empty()) detail += " ";
  detail += limits;
  return row(E::dropLinkLife, View(SettingsValue{dropHoursText(l.linkHours)}).fixedSize(), detail);
}

View tellSaved(const DropSettingsContext& c) {
  DropStore* store = c.store;
  // Reads the store at each call and not a value captured here, so after a refused change the
  // switch still shows what the store holds.
  Binding<bool> on([store] { return store->settings().tellMeWhenSaved; },
                   [c, store](bool want) { start(c, store->setTellMeWhenSaved(want)); });
  const auto& title = SettingsEntry::entry(E::dropTellSaved).title;
  return row(E::dropTellSaved, View(HalvoSwitch{on, title, HalvoSwitch::Look::settings}));
}

// The parameters are taken by value because the coroutine goes on after its caller has returned; a
// reference to the id could dangle by then. The confirmation closes only after the store is done,
// and a friend who is still listed then shows the usual status again.
platform::Task<void> removeThenClose(DropStore* store, std::string id, State<std::optional<std::string>> removing) {
  co_await store->removeFriend(id);
  removing.set(std::nullopt);
}

View friends(Ctx& ctx, const DropSettingsContext& c) {
  // Holds the id of the one friend whose removal is being confirmed, so asking about another
  // friend closes the first question.
  auto removing = ctx.state("removing", std::optional<std::string>());
  const auto& list = c.store->friends();
  if (list.empty())
    return row(E::dropFriends, View(SettingsValue{"No friends yet. Add one from the Drop screen in the notch."}));
  std::vector<View> lines;
  for (const auto& f : list) {
    // Rules go between the lines, so none stands before the first.
    if (!lines.empty()) lines.push_back(View(SettingsRule{}));
    // Copied for the closures, which run after this pass, when the store's list may have changed.
    const std::string id = f.id;
    std::vector<View> buttons;
    std::string status;
    // The confirmation takes over the friend's own line: the status becomes the explanation, and
    // the single button becomes Cancel and Remove.
    if (removing.get() == std::optional<std::string>(id)) {
      status = f.handle.name + " isn't told. You can add each other again any time.";
      buttons.push_back(dropPop("Cancel", [removing] { removing.set(std::nullopt); }));
      DropStore* store = c.store;
      buttons.push_back(dropPop("Remove", [c, store, id, removing] { start(c, removeThenClose(store, id, removing)); }));
    } else {
      status = dropFriendStatusLine(f);
      buttons.push_back(dropPop("Remove\u2026", [removing, id] { removing.set(id); }));
    }
    lines.push_back(personLine(f.hue, f.handle, status, std::move(buttons)).id(ViewId("friend." + id)));
  }
  return VStack(HAlign::leading, 0, std::move(lines));
}

View blocked(Ctx& ctx, const DropSettingsContext& c) {
  auto open = ctx.state("open", false);
  const auto& people = c.store->blocked();
  const auto n = static_cast<std::int64_t>(people.size());
  std::optional<Glyph> chevron;
  // The chevron appears only when there is something to unfold. With nobody blocked the button is
  // disabled as well, and if `open` is still set after the last account was unblocked, the loop
  // below draws nothing.
  if (n > 0) chevron = open.get() ? Glyph::chevronDown : Glyph::chevronRight;
  View button = dropPop(blockedCountText(n), [open] { open.set(!open.get()); }, std::nullopt, chevron).disabled(n == 0);
  std::vector<View> stack{row(E::dropBlocked, button, std::nullopt, RowIconSpec{Glyph::blocked, PaletteColor{0.36, 0.36, 0.38, 1}})};
  if (open.get())
    for (const auto& person : people) {
      stack.push_back(View(SettingsRule{}));
      DropStore* store = c.store;
      // `unblock` gets the whole person and the press comes later, so the closure keeps a copy and
      // not a reference into the store's list.
      const DropPerson p = person;
      stack.push_back(personLine(person.hue, person.handle, std::nullopt,
                                 {dropPop("Unblock", [c, store, p] { start(c, store->unblock(p)); })})
                          .id(ViewId("blocked." + person.id)));
    }
  return VStack(HAlign::leading, 0, std::move(stack));
}

View name(Ctx& ctx, const DropSettingsContext& c) {
  auto couldNotOpen = ctx.state("couldNotOpen", false);
  const auto& session = c.store->session();
  const auto& e = SettingsEntry::entry(E::dropName);
  // Both are checked because `me` is read below without a further test.
  if (session.kind != DropSession::Case::signedIn || !session.me) return row(E::dropName, View(SettingsValue{"Not picked yet"}));
  auto log = c.log;
  View change = dropPop("Change\u2026", [couldNotOpen, log, nav = c.nav] {
    // The result is stored negated each time, so a later attempt that works takes the failure
    // sentence away again.
    couldNotOpen.set(!openDropScreenFromSettings(nav, DropNav::Route::rename, log));
  });
  return HStack(VAlign::center, 14,
                {VStack(HAlign::leading, 1,
                        {handleText(session.me->handle, 13, HalvoType::Weight::medium),
                         dropText(couldNotOpen.get() ? couldNotOpenSentence : e.detail.value_or(""), 11.5, settingsInk::secondary)})
                     .layoutPriority(1),
                 Spacer(8), change})
      .padding(EdgeInsets{8, 14, 8, 14})
      .frame(FrameSpec{}.minHeight(44));
}

}  // namespace

// Sets the route first and then asks the notch to open, so the screen comes up on the wanted page.
// The route stays set even when this returns false. A null `nav` skips only the route; the opening
// is still tried.
bool openDropScreenFromSettings(DropNav* nav, const DropNav::Route& route, const std::function<void(const std::string&)>& log) {
  if (nav) nav->route.set(route);
  const auto& hook = NotchOpeners::openDropScreen;
  if (hook && hook()) return true;
  // An empty hook means that nothing has registered to open the notch yet; a hook that returned
  // false was there but could not open it. The two are told apart only in the log line.
  const std::string reason = hook ? "no notch on a screen" : "no notch yet";
  const std::string line = "Halvo Drop: Settings could not open the Drop screen (" + reason + ")";
  if (log) log(line);
  else platform::Log::line(line);
  return false;
}

// 1 friend and 2 groups without an address give "1 friend and 2 groups"; the address is added only
// when there is one.
std::string dropSettingsCountsLine(std::int64_t friends, std::int64_t groups, const std::optional<std::string>& email) {
  std::string line = plural(friends, "friend") + " and " + plural(groups, "group");
  if (email) line += " \u00B7 signed in as " + *email;
  return line;
}

// Up to two names are written out. From three on, the first two stand and the rest are counted, so
// four names give "Ann, Ben +2".
std::string alwaysSaveNamesText(const std::vector<std::string>& names) {
  switch (names.size()) {
    case 0: return "Nobody";
    case 1: return names[0];
    case 2: return names[0] + " and " + names[1];
    default: return names[0] + ", " + names[1] + " +" + std::to_string(names.size() - 2);
  }
}

// The first reason that applies wins. An outdated version hides everything else, because no files
// can reach that friend; a pending request comes next, and only then the Macs, as in "Always saves
// · 2 Macs".
std::string dropFriendStatusLine(const DropFriend& f) {
  if (f.tooOldVersion) return "Halvo " + *f.tooOldVersion + " on their Mac, so they can't get files yet";
  if (f.status == DropFriend::Status::pending) return "Waiting for them to accept";
  const std::string macs = plural(static_cast<std::int64_t>(f.macs.size()), "Mac");
  return f.alwaysSave ? "Always saves \u00B7 " + macs : macs;
}

std::string blockedCountText(std::int64_t n) { return n == 0 ? "Nobody" : plural(n, "account"); }

// Fills `options` only when there is a real choice: at least two Macs, one of them receiving. In
// every other case they stay empty and `value` alone is shown.
DropReceivingChoice DropReceivingChoice::of(const DropSession& session) {
  DropReceivingChoice c;
  std::vector<DropMac> macs;
  // Signed out, the list stays empty and the result falls through to "This Mac".
  if (session.kind == DropSession::Case::signedIn && session.me) macs = session.me->macs;
  auto titled = [](const DropMac& m) { return m.isThisMac ? m.name + " (this Mac)" : m.name; };
  // If several Macs were marked as receiving, the first in the list would be taken.
  const auto receiving = std::find_if(macs.begin(), macs.end(), [](const DropMac& m) { return m.receives; });
  const auto thisMac = std::find_if(macs.begin(), macs.end(), [](const DropMac& m) { return m.isThisMac; });
  if (receiving != macs.end() && macs.size() >= 2) {
    for (const auto& m : macs) c.options.emplace_back(m.name, titled(m));
    c.selected = receiving->name;
    c.value = titled(*receiving);
    return c;
  }
  // The order of preference is the Mac that receives, then this Mac by its name, then the bare
  // words when the list has neither.
  if (receiving != macs.end()) c.value = titled(*receiving);
  else if (thisMac != macs.end()) c.value = thisMac->name + " (this Mac)";
  else c.value = "This Mac";
  if (receiving != macs.end()) c.selected = receiving->name;
  return c;
}

View DropSettingsHeader::body(Ctx& ctx) const {
  watch(ctx, c.store, c.emails);
  auto copied = ctx.state("copied", false);
  auto notCopied = ctx.state("notCopied", false);
  auto couldNotOpen = ctx.state("couldNotOpen", false);
  const DropStore& store = *c.store;
  const auto& session = store.session();
  // Stands for both conditions, so wherever it is true below, `session.me` can be read.
  const bool signedIn = session.kind == DropSession::Case::signedIn && session.me;
  std::string second;
  if (signedIn) {
    // Only accepted friends are counted; requests still waiting are left out, though the friends
    // row lists them.
    const auto friends = std::count_if(store.friends().begin(), store.friends().end(),
                                       [](const DropFriend& f) { return f.status == DropFriend::Status::friend_; });
    second = dropSettingsCountsLine(friends, static_cast<std::int64_t>(store.groups().size()), c.email ? c.email() : std::nullopt);
  } else {
    second = couldNotOpen.get() ? couldNotOpenSentence
                                : "Sign in from Drop in the notch to send files to friends. Getting files is always free.";
  }
  std::optional<View> button;
  DropStore* s = c.store;
  // An invite link to copy comes first. Without one the button opens Drop, provided the store has
  // a service, and with neither the card has no button.
  if (signedIn && session.me->inviteLink) {
    // "copied" only once the link really went to the clipboard.
    button = dropPop(copied.get() ? "Invite link copied" : "Copy invite link", [s, copied, notCopied] {
      const bool ok = s->copyInviteLink();
      if (ok) copied.set(true);
      // `copied` is never set back, so once a copy has worked, a later failure shows no problem
      // line beside a button that still says the link was copied.
      notCopied.set(!ok && !copied.get());
    });
  } else if (store.service()) {
    auto log = c.log;
    button = dropPop("Open Drop", [couldNotOpen, log, nav = c.nav] {
      couldNotOpen.set(!openDropScreenFromSettings(nav, DropNav::Route::home, log));
    });
  }
  const Shape tile = Shape::roundedRect(10);
  View icon = glyphs::view(Glyph::paperplane, 13.3, Font::medium, 19)
                  .foregroundColor(Palette::ink)
                  .frame(19, 19)
                  .accessibilityHidden()
                  .frame(40, 40)
                  .background(tile.fill(Palette::blue));
  std::vector<View> row{icon,
                        VStack(HAlign::leading, 3,
                               {signedIn ? handleText(session.me->handle, 15, HalvoType::Weight::bold)
                                         : dropText("Drop", 15, Palette::ink, Font::bold),
                                dropText(second, 12, settingsInk::secondary)})
                            .layoutPriority(1),
                        Spacer(8)};
  if (button) row.push_back(*button);
  View card = HStack(VAlign::center, 12, std::move(row))
                  .padding(EdgeInsets{14, 16, 14, 14})
                  .background(Shape::roundedRect(14).fill(Color::white(0.045)))
                  .padding(EdgeInsets{4, 0, 0, 0});
  // The card is returned bare unless there is a problem line to put under it.
  if (!notCopied.get()) return card;
  return VStack(HAlign::leading, 0,
                {card, View(SettingsProblemLine{"Halvo couldn't copy your invite link: Drop has none for you right now.",
                                                std::nullopt})});
}

View DropSettingsRow::body(Ctx& ctx) const {
  // Runs before the switch so that every kind of row follows the store. Only `watch` and `start`
  // accept a missing store; the rows that read from it need `c.store` to be set.
  watch(ctx, c.store);
  switch (entry) {
    case E::dropAlwaysSave: return alwaysSave(ctx, c);
    case E::dropSaveTo: return saveTo(c);
    case E::dropReceivingMac: return receivingMac(c);
    case E::dropAppsAsk: return locked();
    case E::dropLinkLife: return linkLife(c);
    case E::dropTellSaved: return tellSaved(c);
    case E::dropFriends: return friends(ctx, c);
    case E::dropBlocked: return blocked(ctx, c);
    case E::dropName: return name(ctx, c);
    // An entry that isn't one of Drop's draws nothing.
    default: return EmptyView();
  }
}

}  // namespace halvo
