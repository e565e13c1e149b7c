/*
 * Draws the Drop card: who can be sent to, what is waiting and, before that is possible, the step
 * that comes first. Each drawing derives one phase from the store, gathers what the layouts share
 * into a parts value and lets the method for that phase build the view. A subscription to the
 * store's change signal raises a counter that the drawing reads, so the phase, faces and waiting
 * files are worked out afresh after a change. Taps set a route on the navigation object and then
 * open the Drop tab, while files dropped on a face are sent by a task on the run loop. With the
 * page being arranged, taps do nothing and faces take no files.
 */
#include "widgets/media/DropWidget.hpp"

#include <algorithm>

#include "drop/model/DropFailure.hpp"
#include "drop/screens/DropFaces.hpp"
#include "drop/screens/DropNav.hpp"
#include "drop/screens/DropRows.hpp"
#include "drop/store/DropStore.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "kit/views/WidgetCard.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/faces/drop/DropNameTag.hpp"
#include "drop/screens/DropPeeks.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/kit/WidgetFillList.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
using Phase = DropWidgetFace::Phase;

namespace {

WidgetLabel label(bool withGlyph) { return WidgetLabel{"Drop", withGlyph ? std::optional(Glyph::paperplane) : std::nullopt}; }

// The vertical size is fixed to the text's own, so a sentence wraps onto further lines instead of
// being cut when the column is tight.
View words(const std::string& text, double size, W weight, PaletteColor ink, double lineHeight = 1.35) {
  return textStyle(size, weight, lineHeight, 0, ink).apply(Text(text)).fixedSize(false, true);
}

// Redraws the face on every change the store announces.
struct DropWidgetWatch {
  // Lives in the context's storage, so the connection lasts beyond the drawing that made it.
  platform::Subscription subscription;
};
// Has to be called in each drawing: reading the counter at the end is what ties the drawing to the
// store's signal. The counter's value is never used, just the fact that it changed.
void watch(Ctx& ctx, DropStore* store) {
  auto tick = ctx.state("dropTick", 0);
  ctx.object<DropWidgetWatch>("dropWatch", [&] {
    auto* w = new DropWidgetWatch;
    if (store) w->subscription = store->objectWillChange().connect([tick] { tick.modify([](int& n) { ++n; }); });
    return w;
  });
  (void)tick.get();
}

}  // namespace

// The tests run from what rules everything out to what is merely empty. No service comes first,
// then a service without friends, then the session, and the people are looked at only for someone
// signed in.
Phase DropWidgetFace::phaseOf(const DropStore& store) {
  const auto& session = store.session();
  if (!store.service()) return Phase::off;
  // Someone signed out passes this test even without the friends capability, so the card asks them
  // to sign in rather than saying that friends are off.
  if (!store.capabilities().friends && session.kind != DropSession::Case::signedOut) return Phase::off;
  switch (session.kind) {
    case DropSession::Case::signedOut: return Phase::signedOut;
    case DropSession::Case::needsName: return Phase::needsName;
    case DropSession::Case::signedIn: break;
  }
  // Recent recipients are enough for the people layout. With none, one friend whose status is
  // pending leads there too, and without either the card invites.
  if (!store.recentRecipients().empty()) return Phase::people;
  const auto& friends = store.friends();
  const bool pending = std::any_of(friends.begin(), friends.end(), [](const DropFriend& f) { return f.status == DropFriend::Status::pending; });
  return pending ? Phase::people : Phase::invite;
}

// Takes the first three different names in the order of the arrivals. Senders Ana, Ben, Ana, Cleo
// and Dan give "Ana, Ben, Cleo": the second Ana is skipped, and the loop stops at Cleo before it
// sees Dan.
std::string DropWidgetFace::sendersLine(const std::vector<DropArrival>& waiting) {
  std::vector<std::string> names;
  for (const auto& a : waiting) {
    if (std::find(names.begin(), names.end(), a.fromHandle.name) != names.end()) continue;
    names.push_back(a.fromHandle.name);
    // Tested after adding, so the list can't grow past three and later arrivals aren't searched.
    if (names.size() == 3) break;
  }
  std::string line;
  for (const auto& n : names) {
    if (!line.empty()) line += ", ";
    line += n;
  }
  return line;
}

// The timeline holds other kinds of entry as well; arrivals and transfers pass and the rest are
// dropped. The order is kept.
std::vector<DropRecentItem> DropWidgetFace::recentItems(const std::vector<DropRecentItem>& timeline) {
  std::vector<DropRecentItem> out;
  for (const auto& item : timeline)
    if (std::holds_alternative<DropArrival>(item.entry) || std::holds_alternative<DropTransfer>(item.entry)) out.push_back(item);
  return out;
}

// The result tells the caller whether the link was taken, which decides the button's title. On
// failure the message goes through `say`, which may be empty; success says nothing.
bool DropWidgetFace::copyInvite(DropStore& store, const std::function<void(const std::string&)>& say) {
  if (store.copyInviteLink()) return true;
  if (say) say(kDropInviteNotCopied);
  return false;
}

namespace {

// Makes a layout take the whole seat and hold to its top-leading corner. Padding is put on before
// this call, so the insets lie inside the filled area.
View dropWidgetFill(View v) { return v.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading())); }

// What one drawing of the widget reads, and its regions drawn from it: the shared pieces
// first, then one layout per phase.
struct DropWidgetParts {
  // The face and the context are references, so a parts value is good for the one drawing that
  // made it. Closures made by its methods run later and must copy what they need instead of
  // capturing `this`.
  const DropWidgetFace& widget;
  Ctx& ctx;
  bool editing = false;
  std::shared_ptr<NotchViewModel> vm;
  // A handle to state kept by the context, so setting it from the link button lasts beyond this
  // drawing.
  State<bool> copied;
  Phase phase = Phase::off;
  bool small = false;
  bool roomy = false;
  // Taken once per drawing, so the badge's count, the pile and the names of the senders come from
  // the same list.
  std::vector<DropArrival> waiting;

  std::function<void()> openAt(DropNav::Route route) const;
  View badge() const;
  View header(bool withBadge) const;
  View faceOf(const DropRecipient& r, double side, double nameSize, bool white) const;
  View faceRow(std::size_t slots) const;
  View recentList(long long fallback) const;
  View addFace(double side, double nameSize) const;
  View smallInvite() const;

  View off() const;
  View signIn() const;
  View invite() const;
  View people() const;
  View smallPeople() const;
};

// Copies the navigation pointer, the route and the arranging flag, and holds the view model
// weakly. The navigation pointer must still be valid when the tap comes.
std::function<void()> DropWidgetParts::openAt(DropNav::Route route) const {
  std::weak_ptr<NotchViewModel> weakVm = vm;
  return [weakVm, n = widget.nav, editing = editing, route] {
    if (editing) return;
    // The route is set before the tab is opened, so the screen finds its destination already in
    // place.
    n->route.set(route);
    if (auto v = weakVm.lock()) (void)v->openTab(WidgetKind::drop);
  };
}

// Shown only when files are waiting: two of them read "2 for you". It is a button of its own
// leading to Drop's home route.
View DropWidgetParts::badge() const {
  if (waiting.empty()) return EmptyView();
  const std::string text = std::to_string(waiting.size()) + " for you";
  View pill = kitChip(textStyle(10.5, W::semibold, 1.0, 0, Palette::ink).apply(Text(text)), ChipStyle{18, 7, 7, std::nullopt},
                      Palette::blue);
  return Button(pill, openAt(DropNav::Route::home)).buttonStyle(PressStyle{0.94}).modifier(WidgetOwnTap{});
}

// The title has the higher layout priority, so in a narrow row the badge gives way first. The
// small size drops the glyph.
View DropWidgetParts::header(bool withBadge) const {
  std::vector<View> row{View(label(!small)).layoutPriority(1), Spacer(0)};
  if (withBadge) row.push_back(badge());
  return HStack(VAlign::center, 6, std::move(row)).frame(FrameSpec().maxWidth(infinity).minHeight(14));
}

// A friend's or a group's face: it opens their card, and files let go on it go to them.
View DropWidgetParts::faceOf(const DropRecipient& r, double side, double nameSize, bool white) const {
  auto* const store = widget.store;
  const bool group = r.kind == DropRecipient::Case::group;
  // Gray stays when the store doesn't find the friend or group under this id, so the face can
  // still be drawn.
  DropHue hue = DropHue::gray;
  if (group) {
    if (auto g = store->groupWith(r.id)) hue = g->hue;
  } else if (auto f = store->friendWith(r.id)) {
    hue = f->hue;
  }
  DropFace face;
  face.hue = hue;
  face.name = plainLine(store->recipientName(r));
  face.isGroup = group;
  face.size = side;
  face.nameSize = nameSize;
  face.nameWhite = white;
  face.label = "Send to " + plainLine(store->kindWord(r));
  face.action = openAt(group ? DropNav::Route::groupCard(r.id) : DropNav::Route::friendCard(r.id, false));
  // Files are taken only with live capabilities, outside arranging and with a run loop to send on.
  // If one of these is missing `takes` stays empty, and the face still opens its card.
  if (store->liveCapabilities() && !editing && widget.loop) {
    auto* l = widget.loop;
    face.takes = [s = store, l, r](std::vector<std::string> files) {
      DropPaths paths(files.begin(), files.end());
      // The lambda captures nothing and gets everything as parameters. A coroutine's parameters
      // are copied or moved into its frame, whereas captures stay in the lambda object, which is
      // gone at the end of this statement while the send may still be waiting.
      platform::spawn(*l, [](DropStore* st, DropPaths p, DropRecipient to) -> platform::Task<void> {
        (void)co_await st->send(std::move(p), std::move(to), "the Drop widget");
      }(s, std::move(paths), r));
    };
  }
  // The prefix keeps a group and a friend with the same id apart: "g:7" and "f:7" are two views.
  return View(face).modifier(WidgetOwnTap{}).id(ViewId((group ? "g:" : "f:") + r.id));
}

// Always fills the asked number of places. With 4 slots and 2 recipients there are two faces and
// two clear fillers, so each face keeps a quarter of the width instead of spreading over half the
// row.
View DropWidgetParts::faceRow(std::size_t slots) const {
  const auto recipients = widget.store->recentRecipients();
  std::vector<View> row;
  for (std::size_t i = 0; i < std::min(slots, recipients.size()); ++i)
    row.push_back(faceOf(recipients[i], 40, 10.5, false).frame(FrameSpec().maxWidth(infinity)));
  while (row.size() < slots) row.push_back(View(Palette::clear).frame(FrameSpec().maxWidth(infinity).maxHeight(1)));
  return HStack(VAlign::top, 2, std::move(row));
}

// The arrivals and sends of late, as many as fit.
View DropWidgetParts::recentList(long long fallback) const {
  const auto items = DropWidgetFace::recentItems(widget.store->timeline());
  // Same length and order as `items`, because the list hands back an index that the row builder
  // uses on `items`.
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.id());
  auto* l = widget.loop;
  // One time for the whole list, so the rows measure their ages from the same moment.
  const auto now = ctx.clock().wallNow();
  // Large gives "L-drop" and anything else "W-drop", so the two sizes don't share a name.
  const std::string list = std::string(widget.size == WidgetSize::large ? "L" : "W") + "-drop";
  // The items are captured by value, as the builder may run after this method has returned.
  // `fallback` is handed on from the layout, which knows its own room.
  return View(WidgetFillList{list, ids, 0, 6, 8, fallback,
                             [items, s = widget.store, n = widget.nav, l, now](std::size_t i) {
                               DropRow row;
                               row.item = items[i];
                               row.compact = true;
                               row.store = s;
                               row.nav = n;
                               row.loop = l;
                               row.now = now;
                               row.reveal = [s](const std::string& place) { s->reveal(place); };
                               return View(row);
                             },
                             nullptr})
      .allowsHitTesting(!editing)
      .padding(EdgeInsets{0, -6, 0, -6});
}

View DropWidgetParts::addFace(double side, double nameSize) const {
  return View(DropAddFace{side, nameSize, "Add a friend", openAt(DropNav::Route::add)}).modifier(WidgetOwnTap{});
}

// Serves both the invite phase and a people phase with nobody to show, so the two look alike at
// this size.
View DropWidgetParts::smallInvite() const {
  return VStack(HAlign::center, 0, {header(false), Spacer(0), addFace(44, 11.5), Spacer(0)}).padding(12);
}

// Drop without friends on this service: the sentence of why.
View DropWidgetParts::off() const {
  auto* const store = widget.store;
  // The sentence comes from the failure type with the store's locale and time zone, so the wording
  // isn't kept a second time here.
  const std::string sentence = DropFailure::capabilityOff(DropCapability::friends)
                                   .message(ctx.clock().wallNow(), store->locale(), store->timeZone());
  SurfaceState state{SurfaceState::Kind::empty, Glyph::paperplane, sentence, std::nullopt};
  if (small) return View(SurfaceStateView{std::move(state), SurfaceStateView::Layout::tile, label(false)});
  return VStack(HAlign::center, 0,
                {View(label(true)).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())),
                 View(SurfaceStateView{std::move(state), SurfaceStateView::Layout::compact, std::nullopt})
                     .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))})
      .padding(12);
}

// Signed out, or signed in without a name yet: the prompt and its one button.
View DropWidgetParts::signIn() const {
  // Two phases share this method, signed out and in need of a name. Whatever isn't signed out is
  // treated as the second.
  const bool out = phase == Phase::signedOut;
  const std::string message = out ? (small ? "Sign in to send files to friends"
                                           : "Sign in to send files to friends. Getting files is always free.")
                                  : "Pick the name friends add you by";
  HalvoButton button;
  button.title = out ? "Sign in" : "Choose a name";
  button.kind = HalvoButton::Kind::secondary();
  button.size = HalvoButton::Size::small;
  // Both prompts lead to the same home route, so this method doesn't need to know which step is
  // shown there.
  button.action = openAt(DropNav::Route::home);
  if (small && !out) {
    // A "Choose a name" pill is wider than the small tile's 94 pt inside its insets, and
    // under the three lines of its prompt it would push the title and itself past them:
    // the whole tile is the button, as the small tile of waiting files is.
    View tile = VStack(HAlign::leading, 9, {header(false), Spacer(0), words(message, 11.5, W::regular, Palette::inkSecondary)})
                    .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
                    .padding(12)
                    .contentShape(Shape::rect());
    // The pill isn't drawn here, so its title is passed on as the spoken label and its action
    // moves to the tile.
    return Button(tile, button.action)
        .buttonStyle(PressStyle{0.94})
        .accessibilityLabel(button.title)
        .modifier(WidgetOwnTap{});
  }
  // Small, the sign-in prompt's two lines and button fill the inside: the title keeps
  // the top inset only with the tighter gap under it.
  return dropWidgetFill(VStack(HAlign::leading, small ? 4 : 9,
                               {header(false),
                                VStack(HAlign::leading, 9,
                                       {Spacer(0), words(message, out && small ? 11 : 11.5, W::regular, Palette::inkSecondary),
                                        View(button).modifier(WidgetOwnTap{})})})
                            .padding(12));
}

// No one to send to yet: the way to add a friend, and roomy, the invite link and one's handle.
View DropWidgetParts::invite() const {
  // The small size leaves early; the rest builds one column that has extra parts when there is
  // room.
  if (small) return smallInvite();
  auto* const s = widget.store;
  std::vector<View> column{header(false)};
  if (roomy) {
    // Four empty outlines of 40 points. A radius of 20 makes the first three full circles, and 12
    // makes the fourth a rounded square.
    std::vector<View> marks;
    for (int i = 0; i < 4; ++i)
      marks.push_back(View(Shape::roundedRect(i < 3 ? 20 : 12, true).strokeBorder(Palette::dropInk14, 1.5)).frame(40, 40));
    column.push_back(HStack(VAlign::center, 12, std::move(marks)).padding(Edge::top, 8));
  }
  HalvoButton add;
  add.title = "Add a friend";
  add.kind = HalvoButton::Kind::secondary();
  add.size = HalvoButton::Size::small;
  add.glyph = Glyph::personAdd;
  add.action = openAt(DropNav::Route::add);
  // Fixed to its own size and given priority, so the link button beside it can't squeeze its
  // title.
  std::vector<View> buttons{View(add).modifier(WidgetOwnTap{}).fixedSize().layoutPriority(1)};
  const auto& me = s->session().me;
  // All three must hold: room for a second button, an account record and a link in it. Otherwise
  // the button for adding a friend stands alone.
  if (roomy && me && me->inviteLink) {
    auto vmCopy = vm;
    auto say = [vmCopy](const std::string& t) { sayOnWidgetToasts(vmCopy, t); };
    // The title says "copied" only once the pasteboard took the link.
    buttons.push_back(View(LinkButton{copied.get() ? "Invite link copied" : "Copy invite link", std::nullopt,
                                      [s, copied = copied, say] {
                                        if (DropWidgetFace::copyInvite(*s, say)) copied.set(true);
                                      }})
                          .fixedSize()
                          .modifier(WidgetOwnTap{}));
  }
  std::vector<View> inner{Spacer(0),
                          words("Send files to a friend's notch. Add them with their name#tag.", 11.5, W::regular,
                                Palette::inkSecondary),
                          HStack(VAlign::center, 4, std::move(buttons))};
  // The handle needs the account record, so without one the line is left out and the column closes
  // up.
  if (roomy && me) {
    // The handle stands out from the line: its name semibold in the secondary ink, its tag
    // in the tag's own grey at medium.
    Text you = Text("You're ") + dropNameTagText(plainLine(me->handle.name), me->handle.tag, Font::medium)
                                     .fontWeight(Font::semibold)
                                     .foregroundColor(Palette::inkSecondary);
    inner.push_back(textStyle(10.5, W::medium, 1.0, 0, Palette::inkTertiary).apply(std::move(you)).lineLimit(1));
  }
  inner.push_back(Spacer(0));
  column.push_back(VStack(HAlign::leading, 9, std::move(inner)));
  return dropWidgetFill(VStack(HAlign::leading, 9, std::move(column)).padding(12));
}

// People to send to: their faces, and where there is room the files of late beside them.
View DropWidgetParts::people() const {
  // Each size balances faces against the list: medium has 4 places and no list, large has 4 with
  // the list under them, and wide has 5 with the list beside them.
  if (small) return smallPeople();
  if (widget.size == WidgetSize::medium)
    return dropWidgetFill(VStack(HAlign::leading, 9, {header(true), faceRow(4).padding(Edge::top, 4), Spacer(0)}).padding(12));
  if (widget.size == WidgetSize::large)
    return dropWidgetFill(VStack(HAlign::leading, 10, {header(true), faceRow(4), recentList(3).padding(Edge::top, 2)}).padding(12));
  // At the wide size the badge is left out of this header, because it stands over the right column
  // next to "For you". Passing true here would show it twice.
  View left = VStack(HAlign::leading, 9, {header(false), faceRow(5).padding(Edge::top, 4)})
                  .frame(214, std::nullopt, Alignment::topLeading());
  View right = VStack(HAlign::leading, 4,
                      {HStack(VAlign::center, 6, {View(WidgetLabel{"For you", std::nullopt}), Spacer(0), badge()})
                           .frame(FrameSpec().maxWidth(infinity).minHeight(14)),
                       recentList(2)})
                   .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
  return dropWidgetFill(HStack(VAlign::top, 14, {left, View(Palette::dropWhite08).frame(0.5, std::nullopt).frame(FrameSpec().maxHeight(infinity)), right})
                            .padding(12));
}

// Small: the waiting files' pile, else the latest face, else the way to add a friend.
View DropWidgetParts::smallPeople() const {
  // Waiting files come before faces, and with neither the card invites. That last case does occur,
  // since a pending friend alone leads to this phase.
  const auto recipients = widget.store->recentRecipients();
  if (!waiting.empty()) {
    std::vector<View> pile;
    auto thumb = [&](const DropArrival& a) { return View(DropThumb{a.file, dropArrivalPictureImage(a), 38}); };
    // The second file is added first because later children of a ZStack are drawn over earlier
    // ones, which puts the newest-listed `waiting[0]` on top. Five waiting files still make a pile
    // of two, while the text counts all five.
    if (waiting.size() >= 2) pile.push_back(thumb(waiting[1]).rotationEffect(Angle::degrees(8)).offset(14, 0));
    pile.push_back(thumb(waiting[0]).rotationEffect(Angle::degrees(-4)).offset(0, 4));
    View tile = VStack(HAlign::leading, 2,
                       {header(false), Spacer(0),
                        ZStack(Alignment::topLeading(), std::move(pile))
                            .frame(52, 44, Alignment::topLeading())
                            .padding(Edge::bottom, 6),
                        textStyle(13, W::semibold, 1.1).apply(Text(std::to_string(waiting.size()) + " for you")),
                        textStyle(11, W::regular, 1.2, 0, Palette::inkSecondary)
                            .apply(Text(plainLine(DropWidgetFace::sendersLine(waiting))))
                            .lineLimit(1)
                            .truncationMode(TruncationMode::tail)})
                    .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::leading()))
                    .padding(12)
                    .contentShape(Shape::rect());
    // The whole tile is one button to the home route, so the pictures and names in it have no taps
    // of their own.
    return Button(tile, openAt(DropNav::Route::home)).buttonStyle(PressStyle{0.94}).modifier(WidgetOwnTap{});
  }
  if (!recipients.empty())
    return VStack(HAlign::center, 0, {header(false), Spacer(0), faceOf(recipients.front(), 48, 11.5, true), Spacer(0)})
        .padding(12);
  return smallInvite();
}

}  // namespace

// Gathers what a drawing needs and hands over to the layout for the phase. Without a store or
// navigation it draws the plain face, so the parts can use both without testing them.
View DropWidgetFace::body(Ctx& ctx) const {
  if (!store || !nav) return leastWidgetFace(WidgetKind::drop, size);
  // Called before the store is read and in every drawing that gets this far, so that later changes
  // bring a new one.
  watch(ctx, store);
  const bool editing = ctx.env(kitenv::isEditingSpace);
  auto vm = ctx.envObjectPtr<NotchViewModel>();
  auto copied = ctx.state("inviteCopied", false);
  // Filled in by position, so the values must follow the order of the struct's fields. A field
  // added in the middle of the struct needs its value at the same place here.
  const DropWidgetParts parts{*this, ctx, editing, vm, copied, phaseOf(*store), size == WidgetSize::small,
                              size == WidgetSize::large || size == WidgetSize::wide, store->waitingArrivals()};
  View layout = EmptyView();
  // Each phase is named and there is no default, so a compiler that checks enum switches can point
  // here when a phase is added.
  switch (parts.phase) {
    case Phase::off: layout = parts.off(); break;
    case Phase::signedOut:
    case Phase::needsName: layout = parts.signIn(); break;
    case Phase::invite: layout = parts.invite(); break;
    case Phase::people: layout = parts.people(); break;
  }
  return layout.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
}

// The store is a plain pointer from the services, and when any step towards it is missing the
// plain face is drawn. Past that test `services` can't be null.
View DropWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  DropStore* store = services && services->drop ? services->drop() : nullptr;
  if (!store) return leastWidgetFace(WidgetKind::drop, size);
  // None handed in (outside the app): a navigation of the face's own.
  DropNav* nav = services->dropNav ? services->dropNav : ctx.object<DropNav>("ownNav", [] { return std::make_shared<DropNav>(); }).get();
  return View(DropWidgetFace{store, nav, size, services->loop});
}

}  // namespace halvo
