/*
 * Builds the Drop page as one view tree and holds the state that outlives a single build.
 * DropScreenPage::body asks dropShownPane which pane fits the route, the picked handle and the
 * session, then draws that pane and publishes a band for the shell. DropScreenLive is what the
 * panes share: the injected dependencies, the nav, the "copied" flags and a revision counter that
 * moves with each store change, so the page builds again. Button actions reach it through weak
 * pointers or change the nav directly. Work that waits on the store runs as a coroutine on the
 * injected run loop and writes its answer into State, the nav or the store, which the next build
 * reads.
 */
#include "drop/screens/DropScreen.hpp"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "drop/model/DropHandles.hpp"
#include "drop/model/DropTexts.hpp"
#include "drop/store/DropItemTexts.hpp"
#include "drop/store/DropStore.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/drop/DropNameTag.hpp"
#include "drop/screens/DropCardParts.hpp"
#include "drop/screens/DropBanner.hpp"
#include "drop/screens/DropFaces.hpp"
#include "drop/screens/DropFriendCard.hpp"
#include "drop/screens/DropGroupCards.hpp"
#include "drop/screens/DropRequestCard.hpp"
#include "drop/screens/DropRows.hpp"
#include "pager/ScreenHost.hpp"
#include "pager/ScreenIntro.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/UnicodeText.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"
#include "kit/controls/Buttons.hpp"
#include "ui/Controls.hpp"
#include "ui/FieldPlaceholder.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The Recent list scrolls past this height, once it holds this many rows (points, rows).
constexpr double kRecentMostHeight = 254;
constexpr std::size_t kRecentRowsBeforeScrolling = 6;
// Faces in the Friends and groups row before the Add face, pending ones included.
constexpr std::size_t kFacesMost = 8;
constexpr std::size_t kPendingFacesMost = 2;

// Tracking is fixed at 0 here. Text that needs a tighter setting, such as the 15 point headings at
// -0.005, goes through styledText or halvoType instead.
View words(std::string text, double size, HalvoType::Weight weight, PaletteColor ink, double lineHeight = 1.25) {
  return styledText(std::move(text), textStyle(size, weight, lineHeight, 0, ink));
}

// The 480 matches the width the panes are framed to, so the band spans the whole pane. notchWidth
// is an optional callback, and 200 stands in when it is not set.
View paneBand(const std::shared_ptr<DropScreenLive>& live, std::string right) {
  const double notch = live->deps().notchWidth ? live->deps().notchWidth() : 200;
  return View(DropPaneBand{480, notch, {words("Drop", 13, HalvoType::Weight::semibold, Palette::ink, 1.0)},
                           {words(std::move(right), 12, HalvoType::Weight::medium, Palette::inkSecondary, 1.0)}});
}

// Callers test store->failure() first, so this builds the banner without asking whether there is
// anything to report. The time comes in from the caller, which lets the home column use one
// instant for the banner and its rows.
View banner(const std::shared_ptr<DropScreenLive>& live, DropDate now) {
  const auto& d = live->deps();
  return View(DropFailureBanner{d.store, &live->nav(), d.loop, DropBannerDoors{d.openWiFiSettings, d.openDownloads, d.openSettings}, now,
                                 d.store ? d.store->locale() : std::string()});
}

// Up to two pending friends, then the recent recipients the store still knows (cut at
// eight less the pending shown; a gone one still counts), then the Add tile.
View facesSection(const std::shared_ptr<DropScreenLive>& live, const DropStore& store) {
  // The callbacks below outlive this call, so they hold live weakly and a kept view does not keep
  // the whole screen state alive. The nav goes in as a plain pointer, so it has to outlive the
  // views built here.
  std::weak_ptr<DropScreenLive> weak = live;
  DropNav* nav = &live->nav();
  // Both lists borrow pointers from the store's own friends, so they are good for this build and
  // must not be kept in a callback. Whatever is not friend_ lands in pending.
  std::vector<const DropFriend*> accepted, pending;
  for (const auto& f : store.friends()) (f.status == DropFriend::Status::friend_ ? accepted : pending).push_back(&f);
  std::vector<View> faces;
  std::size_t shown = 0;
  // A pending face gets neither an action nor a drop target: it shows who has yet to accept, and
  // its label says so.
  for (const DropFriend* p : pending) {
    if (shown == kPendingFacesMost) break;
    DropFace face;
    face.hue = p->hue;
    face.name = p->handle.name;
    face.pending = true;
    face.label = p->handle.description() + ", waiting for them to accept";
    faces.push_back(View(face).frame(54, std::nullopt).id("drop.face." + p->id));
    ++shown;
  }
  // shown never passes 2, so the unsigned subtraction cannot wrap. With no pending friends there
  // is room for 8 recent recipients, with two there is room for 6.
  const std::size_t room = kFacesMost - shown;
  // Makes the drop handler for one recipient. The recipient is copied in, because the loop's
  // reference is gone by the time files are dropped, and sendTo's own checks run again at that
  // moment.
  const auto sendsTo = [weak](DropRecipient to) {
    return [weak, to](std::vector<std::string> files) {
      if (auto l = weak.lock()) l->sendTo(DropPaths(files.begin(), files.end()), to);
    };
  };
  // Counts recipients looked at, not faces added. With no pending friends and nine recents of
  // which the third is gone, the loop stops at the ninth and seven faces show.
  std::size_t considered = 0;
  for (const DropRecipient& r : store.recent()) {
    if (considered++ == room) break;
    DropFace face;
    if (r.kind == DropRecipient::Case::group) {
      const auto g = store.groupWith(r.id);
      if (!g) continue;
      face.hue = g->hue;
      face.name = g->name;
      face.isGroup = true;
      face.label = g->name + ", " + std::to_string(g->members.size()) + " people: open, or drop a file to send it";
      face.action = [nav, id = r.id] { nav->route.set(DropNav::Route::groupCard(id)); };
      // Dropping is offered while the store has live capabilities. Without them the face still
      // opens its card, it just takes no files.
      if (store.liveCapabilities()) face.takes = sendsTo(r);
    } else {
      const auto f = store.friendWith(r.id);
      if (!f) continue;
      face.hue = f->hue;
      face.name = f->handle.name;
      if (f->tooOldVersion) face.badge = Glyph::hourglass;
      face.label = f->handle.description() + ": open, or drop a file to send it";
      face.action = [nav, id = r.id] { nav->route.set(DropNav::Route::friendCard(id, false)); };
      // A friend in the recent list may not have accepted, so the status is tested too. Such a
      // face opens the card but takes no files.
      if (store.liveCapabilities() && f->status == DropFriend::Status::friend_) face.takes = sendsTo(r);
    }
    faces.push_back(View(face).frame(54, std::nullopt).id("drop.face." + r.id));
  }
  // The Add tile stands outside the limit of eight, so a full row holds nine tiles.
  faces.push_back(View(DropAddFace{48, 11, "Add", [nav] { nav->route.set(DropNav::Route::add); }}).frame(54, std::nullopt));
  std::optional<std::pair<std::string, std::function<void()>>> newGroup;
  // A group needs someone to put in it, so the action is missing until one friend has accepted.
  // Pending friends do not count for this, nor for the number in the section's head.
  if (store.capabilities().groups && !accepted.empty())
    newGroup.emplace("New group", [nav] { nav->route.set(DropNav::Route::newGroup); });
  return VStack(HAlign::leading, 10,
                {View(DropSectionHead{"Friends and groups", dropFriendsCountText(accepted.size(), store.groups().size()),
                                      std::move(newGroup)}),
                 HStack(VAlign::top, 4, std::move(faces))});
}

// The sections enter by step: the banner, the asks and the faces first, then the recent
// list, then the footer; the first-open card stands at once.
View homeColumn(const std::shared_ptr<DropScreenLive>& live, FocusIn::Change change) {
  // Dereferenced without a test: DropScreenPage::body returns early when there is no store, so
  // this must be called from behind that check.
  const DropStore& store = *live->deps().store;
  // Read once for the whole column, so the banner and the timeline rows are worked out against the
  // same instant.
  const DropDate now = live->now();
  std::weak_ptr<DropScreenLive> weak = live;
  std::vector<View> column;
  // First, the first-open card, until it is answered.
  if (const auto& intro = live->intro(); intro && intro->shown.get()) column.push_back(View(ScreenIntroCard{intro}));

  if (store.failure()) column.push_back(focusIn(banner(live, now), 1, change));

  // Who asks to add you.
  if (!store.requests().empty() || !store.groupInvites().empty()) {
    // Requests come before group invites in one list. A request also goes through the lookalike
    // test against the present friends, which sets the row's warning; an invite's row never warns.
    std::vector<View> rows;
    DropNav* nav = &live->nav();
    for (const auto& r : store.requests())
      rows.push_back(View(DropAskRow{r.from.hue, r.from.handle.name, false,
                                     dropNameTagText(r.from.handle.name, r.from.handle.tag, Font::medium),
                                     "wants to add you", dropRequestLookalike(r, store.friends()).has_value(),
                                     [nav, id = r.id] { nav->route.set(DropNav::Route::requestCard(id)); }})
                         .id("drop.ask." + r.id));
    for (const auto& i : store.groupInvites())
      rows.push_back(View(DropAskRow{i.group.hue, i.group.name, true, Text(i.group.name), "wants you in", false,
                                     [nav, id = i.id] { nav->route.set(DropNav::Route::inviteCard(id)); }})
                         .id("drop.ask." + i.id));
    // The negative side padding lets the rows reach 8 points past the column on each side. The
    // recent list uses the same insets, so the rows of both sections line up.
    column.push_back(focusIn(VStack(HAlign::leading, 10,
                                    {View(DropSectionHead{"Asking to add you", std::nullopt, std::nullopt}),
                                     VStack(HAlign::leading, 0, std::move(rows)).padding(EdgeInsets{0, -8, 0, -8})}),
                             1, change));
  }

  // Friends and groups.
  column.push_back(focusIn(facesSection(live, store), 1, change));

  // What was sent and received lately.
  std::vector<View> recent{View(DropSectionHead{"Recent", std::string("Files are kept 7 days, or until they're saved"), std::nullopt})};
  // An empty timeline keeps the section's head and puts a hint where the rows would be, so the
  // section does not vanish for a new user.
  if (store.timeline().empty()) {
    recent.push_back(words("Send files to a friend's notch. Add them with their name#tag.", 12.5, HalvoType::Weight::medium,
                           Palette::inkTertiary, 1.3)
                         .fixedSize(false, true)
                         .padding(EdgeInsets{6, 0, 6, 0}));
  } else {
    std::vector<View> rows;
    // The rows save and unsend through the store, so they need a pointer that can change it; the
    // reference used for reading in this function is const.
    DropStore* writable = live->deps().store;
    for (const auto& item : store.timeline())
      rows.push_back(View(DropRow{item, false, writable, &live->nav(), live->deps().loop, now, live->deps().reveal}));
    // Has to be worked out before rows is moved into either list. Five rows stand at their natural
    // height in a plain stack; from the sixth on they go into a scroll view of at most 254 points.
    const bool scrolls = rows.size() >= kRecentRowsBeforeScrolling;
    View list = scrolls ? ScrollView(ListRows(HAlign::leading, 0, std::move(rows))).frame(FrameSpec{}.maxHeight(kRecentMostHeight))
                        : VStack(HAlign::leading, 0, std::move(rows));
    recent.push_back(list.id("drop.recent.list").padding(EdgeInsets{0, -8, 0, -8}));
  }
  column.push_back(focusIn(VStack(HAlign::leading, 10, std::move(recent)), 2, change));

  // The footer: your handle and your invite link.
  std::vector<View> footer;
  const auto& session = store.session();
  // With no signed-in user the footer stays empty, yet the divider and the 26 point minimum height
  // below still hold its place in the column.
  if (session.kind == DropSession::Case::signedIn && session.me) {
    const std::string handle = session.me->handle.description();
    // A tracked read, so the glyph turns to a check when copyHandle sets the flag and back when
    // clearCopied drops it.
    const bool copied = live->copiedHandle.get();
    TextSpan lead("You're ");
    lead.color = Palette::inkSecondary;
    // The handle as every handle reads: the name white and semibold, its tag in the tag grey.
    std::vector<TextSpan> spans{lead};
    // Three spans make up the one line, for instance "You're ", "maya" and "#4821", because each
    // part has its own colour. The copy button's spoken label uses the whole handle instead.
    TextSpan mine(session.me->handle.name);
    mine.color = Palette::dropWhite;
    mine.weight = Font::semibold;
    spans.push_back(mine);
    TextSpan number("#" + std::to_string(session.me->handle.tag));
    number.color = kDropTagGrey;
    number.weight = Font::medium;
    spans.push_back(number);
    HalvoType t;
    t.size = 12;
    t.weight = HalvoType::Weight::medium;
    t.lineHeight = 1.25;
    std::vector<View> mineRow{halvoType(Text(std::move(spans)), t).lineLimit(1)};
    IconButton copy;
    copy.glyph = copied ? Glyph::check : Glyph::copy;
    copy.label = "Copy " + handle;
    copy.glyphSize = 13;
    copy.weight = Font::medium;
    copy.ink = copied ? PaletteColor(Palette::green) : Palette::inkSecondary;
    copy.action = [weak] {
      if (auto l = weak.lock()) l->copyHandle();
    };
    mineRow.push_back(View(copy));
    footer.push_back(HStack(VAlign::center, 4, std::move(mineRow)));
    footer.push_back(Spacer());
    // No link from the server means no button at all. The add pane differs: it keeps its Copy
    // button in place and disables it.
    if (session.me->inviteLink) {
      const bool invited = live->copiedInvite.get();
      HalvoButton invite;
      invite.title = invited ? "Invite link copied" : "Copy invite link";
      invite.kind = HalvoButton::Kind::secondary();
      invite.size = HalvoButton::Size::small;
      invite.glyph = invited ? Glyph::check : Glyph::link;
      invite.glyphWeight = Font::medium;
      invite.action = [weak] {
        if (auto l = weak.lock()) l->copyInvite();
      };
      footer.push_back(View(invite));
    }
  }
  // The divider is a rectangle half a point high, and the 1e9 maximum simply means as wide as the
  // column allows. It enters together with the footer, as step 3.
  column.push_back(focusIn(VStack(HAlign::center, 12,
                                  {View(Shape::rect().fill(Palette::dropWhite08)).frame(FrameSpec{}.maxWidth(1e9).minHeight(0.5).maxHeight(0.5)),
                                   HStack(VAlign::center, 10, std::move(footer)).frame(FrameSpec{}.minHeight(26))}),
                           3, change));
  // The page puts 16 points around a pane whose band is not bare, and home is one of those. Taking
  // 2 back here leaves the column 14 points from the edge.
  return VStack(HAlign::leading, 16, std::move(column)).padding(-2);
}

// Files and recipient are taken by value so that the coroutine owns them across the wait. The
// store is a plain pointer and must live until the send ends.
platform::Task<void> sendTask(DropStore* store, DropPaths files, DropRecipient to) {
  auto sent = co_await store->send(std::move(files), std::move(to), "the Drop screen");
  (void)sent;  // a send that fails is the store's to report
}

}  // namespace

// A nav handed in is used as it is, and one is created here when none came. After the first line
// of the body deps_.nav is set either way, so later code does not ask who owns it.
DropScreenLive::DropScreenLive(Deps deps)
    : ownNav_(deps.nav ? nullptr : std::make_unique<DropNav>()), deps_(std::move(deps)) {
  if (!deps_.nav) deps_.nav = ownNav_.get();
  // The first-open card needs somewhere to remember its answer, so without defaults intro_ stays
  // null, which homeColumn tests for.
  if (deps_.defaults)
    intro_ = std::make_shared<ScreenIntroCardState>(ScreenIntro::drop, ScreenIntroGate{deps_.defaults, deps_.log},
                                                    ScreenIntroGate::opener(deps_.openURL, deps_.log));
  // Each store change first checks whether another kind of pane now shows, then moves the
  // revision. In that order the copied flags are already cleared when the revision announces the
  // change. The handler holds a bare this, so the connection in changes_ must not outlive the
  // object.
  if (deps_.store)
    changes_ = deps_.store->objectWillChange().connect([this] {
      noteShownKind();
      revision.set(revision.peek() + 1);
    });
  // The first call finds no earlier kind, so it clears nothing and just records where later
  // comparisons start. The watch on the nav is armed after that.
  noteShownKind();
  watchPanes();
}

// Drops both confirmations together, so a "copied" label earned on one pane does not greet the
// user on the next.
void DropScreenLive::clearCopied() {
  copiedHandle.set(false);
  copiedInvite.set(false);
}

// Signed out, needing a name or signed in again: another pane shows at the same route.
void DropScreenLive::noteShownKind() {
  // Compares the pane that fits now with the kind recorded last time and clears the flags when
  // they differ. This catches changes that come from the session, which the watch on the nav does
  // not see.
  if (!deps_.store) return;
  const DropShownPane::Kind kind = dropShownPane(nav(), *deps_.store).kind;
  if (shownKind_ && *shownKind_ != kind) clearCopied();
  shownKind_ = kind;
}

// The first lambda reads route and picked with get() so that they are tracked; the second runs
// when one of them changes and ends by arming a new watch. Leave that last call out and later
// changes would have nothing renewing the watch. The handler reads with peek(), which takes no
// part in the tracking.
void DropScreenLive::watchPanes() {
  paneWatch_ = platform::track(
      [this] {
        (void)nav().route.get();
        (void)nav().picked.get();
      },
      [this] {
        // Cleared without comparing kinds, since two routes can share one. Going from home to the
        // add pane stays Kind::route, and noteShownKind alone would see no difference.
        clearCopied();
        noteShownKind();
        // A removed friend's note belongs to its own route.
        const auto& route = nav().route.peek();
        // After a friend is removed the note stays while the route is still that friend's card.
        // Going home, or to another friend's card, has a different kind or id and drops it.
        if (const auto& removed = nav().removed.peek();
            removed && (route.kind != DropNav::Route::Case::friend_ || route.id != removed->id))
          nav().removed.set(std::nullopt);
        watchPanes();
      });
}

// The injected clock wins when there is one; the system clock is the fallback.
DropDate DropScreenLive::now() const { return deps_.now ? deps_.now() : std::chrono::system_clock::now(); }

void DropScreenLive::appeared() { clearCopied(); }

// Leaves whatever card was open, so the page does not come back to it the next time it appears.
void DropScreenLive::disappeared() { nav().goHome(); }

// The you pane is drawn from picked, so going home is not enough to leave it: the handle has to be
// cleared as well.
void DropScreenLive::done() {
  nav().picked.set(std::nullopt);
  nav().goHome();
}

// True means that a send was started, not that it arrived; how it ends is left to the store. False
// means nothing was started: no store, no run loop, no files or no live capabilities.
bool DropScreenLive::sendTo(DropPaths files, DropRecipient to) {
  if (!deps_.store || !deps_.loop || files.empty() || !deps_.store->liveCapabilities()) return false;
  platform::spawn(*deps_.loop, sendTask(deps_.store, std::move(files), std::move(to)));
  return true;
}

void DropScreenLive::copyHandle() {
  if (deps_.store) deps_.store->copyHandle();
  copiedHandle.set(true);
}

// The flag takes the result both ways, so a failed copy also removes the confirmation left by an
// earlier one.
void DropScreenLive::copyInvite() {
  // "Invite link copied" only when it was.
  copiedInvite.set(deps_.store && deps_.store->copyInviteLink());
}

namespace {

// Declared ahead because youPane builds the same card as the name pane, while the definitions
// stand further down, next to the pane that edits the name.
HalvoType nameCardType();
View nameCard(DropHue hue, const std::string& name, std::optional<std::int64_t> tag, View field);

// Shown after a name has been picked, with that handle passed in rather than read from the
// session. Like homeColumn it relies on the page having checked the store.
View youPane(const std::shared_ptr<DropScreenLive>& live, const DropHandle& handle, FocusIn::Change change) {
  const DropStore& store = *live->deps().store;
  std::weak_ptr<DropScreenLive> weak = live;
  const auto& session = store.session();
  // The session may not carry the user yet. The fallback takes the colour from the name, by the
  // same function the name pane uses for its preview, so the face keeps the colour it had while
  // typing.
  const DropHue hue = session.me ? session.me->hue : dropHueForKey(handle.name);
  const bool copied = live->copiedHandle.get();
  const std::string text = handle.name + "#" + std::to_string(handle.tag);
  const std::string linkText = copied ? std::string("Copied") : "Copy " + text;
  std::vector<View> actions{View(LinkButton{linkText, copied ? Glyph::check : Glyph::copy,
                                            [weak] {
                                              if (auto l = weak.lock()) l->copyHandle();
                                            }})
                                 .accessibilityLabel(linkText)
                                 .layoutPriority(1),  // the spacer gives way; past the buttons the handle takes a line of its own
                             Spacer(0)};
  // The invite button needs a signed-in session with a link. Without one the row is just the copy
  // link and Done.
  if (session.kind == DropSession::Case::signedIn && session.me && session.me->inviteLink) {
    HalvoButton invite;
    invite.title = live->copiedInvite.get() ? "Invite link copied" : "Copy invite link";
    invite.kind = HalvoButton::Kind::secondary();
    invite.action = [weak] {
      if (auto l = weak.lock()) l->copyInvite();
    };
    actions.push_back(View(invite).fixedSize());
  }
  HalvoButton done;
  done.title = "Done";
  done.kind = HalvoButton::Kind::primary();
  done.action = [weak] {
    if (auto l = weak.lock()) l->done();
  };
  actions.push_back(View(done).fixedSize());
  // The name card of the name pane, with the handle's name as plain text in the field's place.
  View card = nameCard(hue, handle.name, handle.tag, halvoType(Text(handle.name), nameCardType()).fixedSize(false, true));
  // The number given to focusIn is the entrance step: band 0, text 1, card 2, buttons 3. A new
  // block needs a step that fits its place from top to bottom.
  return VStack(HAlign::leading, 0,
                {focusIn(paneBand(live, "your name#tag"), 0, change),
                 VStack(HAlign::leading, 12,
                        {focusIn(VStack(HAlign::leading, 4,
                                        {styledText("This is you on Halvo", textStyle(15, HalvoType::Weight::semibold, 1.25, -0.005, Palette::ink)),
                                         words("Share it, or the invite link, and your friends can add you. The 4 digits come from "
                                               "Halvo, so names never run out.",
                                               12.5, HalvoType::Weight::regular, Palette::inkSecondary, 1.35)
                                             .fixedSize(false, true)}),
                                 1, change),
                         focusIn(card, 2, change), focusIn(HStack(VAlign::center, 8, std::move(actions)), 3, change)})
                     .padding(EdgeInsets{2, 20, 18, 20})})
      .frame(480, std::nullopt, Alignment::topLeading());
}

// One definition for the typed field, its hidden measuring copy, the fixed name and the tag. If
// one of them had its own size, the baselines and widths on the card would no longer agree.
HalvoType nameCardType() {
  HalvoType t;
  t.size = 26;
  t.weight = HalvoType::Weight::semibold;
  t.lineHeight = 1.0;
  t.tracking = -0.015;
  t.ink = Palette::ink;
  return t;
}

// The preview of a handle: the face in its colour, then the field standing for the name
// and the tag ("#····" until the server has picked one).
View nameCard(DropHue hue, const std::string& name, std::optional<std::int64_t> tag, View field) {
  // Tracking is a fraction of the type size, so one point at size 26 is 1 / 26, about 0.038. A
  // real tag has tracking 0 and tabular digits.
  HalvoType tagType = nameCardType();
  tagType.ink = Palette::inkTertiary;
  tagType.numerals = HalvoType::Numerals::tabular;
  tagType.tracking = tag ? 0 : 1 / tagType.size;  // one point between the dots
  std::string tagWords = "#";
  if (tag) tagWords += std::to_string(*tag);
  else tagWords += "\u00B7\u00B7\u00B7\u00B7";
  View tagText = halvoType(Text(tagWords), tagType).lineLimit(1);
  // An empty name would leave the disc with nothing to show, so it gets a question mark. Name and
  // tag share a row with no spacing, which makes them read as one handle.
  return HStack(VAlign::center, 14,
                {View(DropFaceDisc{DropFaceLook{hue, name.empty() ? std::string("?") : name, false, {}}, 40}),
                 HStack(VAlign::firstTextBaseline, 0, {std::move(field), tagText}), Spacer(0)})
      .padding(14)
      .background(Shape::roundedRect(16).fill(Palette::dropWhite07));
}

// The State values are handles to the pane's own state, so setting them here reaches the pane
// after the wait. busy is cleared before the answer is looked at, which frees the button on every
// path. No answer at all leaves both picked and problem alone; a failure the store holds then
// shows as the banner. A handle goes to picked, which the page watches.
platform::Task<void> pickTask(DropStore* store, DropNav* nav, std::string typed, State<bool> busy,
                              State<std::optional<DropHandleProblem>> problem) {
  auto answer = co_await store->pickName(std::move(typed));
  busy.set(false);
  if (!answer) co_return;
  if (const auto* handle = std::get_if<DropHandle>(&*answer)) nav->picked.set(*handle);
  else problem.set(std::get<DropHandleProblem>(*answer));
}

}  // namespace

namespace {

// The injected log takes the line when there is one, otherwise it goes to the platform's log.
void logLine(const DropScreenLive& live, const std::string& line) {
  if (live.deps().log) live.deps().log(line);
  else platform::Log::line(line);
}

// Prefers the failure's own description. When that is missing or empty, the kind's name is written
// instead, so the log line still says which failure it was.
void logStartFailure(const DropScreenLive& live, const quorvo::signin::Failure& failure, const std::string& word) {
  std::string why = failure.errorDescription(live.deps().accountPage).value_or("");
  if (why.empty()) {
    using K = quorvo::signin::Failure::Kind;
    switch (failure.kind) {
      case K::providerRefused: why = "providerRefused"; break;
      case K::exchangeFailed: why = "exchangeFailed"; break;
      case K::cancelled: why = "cancelled"; break;
      case K::noCodeReturned: why = "noCodeReturned"; break;
      case K::offline: why = "offline"; break;
      case K::couldNotOpenBrowser: why = "couldNotOpenBrowser"; break;
    }
  }
  logLine(live, "Halvo Drop: sign-in with " + word + " could not start (" + why + ")");
}

// Email leaves for the account page in Settings and never touches the browser flow. The other two
// start the flow, and a failure from begin is written to the log here; what the user reads about a
// failure comes from the flow's outcome, on the pane.
void openDoor(const std::shared_ptr<DropScreenLive>& live, DropSignInPane::Door door) {
  if (door == DropSignInPane::Door::email) {
    logLine(*live, "Halvo Drop: sign-in with email opened Settings");
    if (live->deps().openSettings) live->deps().openSettings("account");
    return;
  }
  const bool apple = door == DropSignInPane::Door::apple;
  const std::string word = apple ? "Apple" : "Google";
  logLine(*live, "Halvo Drop: sign-in with " + word + " opened in the browser");
  const auto& flow = live->deps().signIn;
  if (!flow) return;
  if (auto failed = flow->begin(apple ? quorvo::signin::Provider::apple : quorvo::signin::Provider::google))
    logStartFailure(*live, *failed, word);
}

// Shared by the two "Finish in your browser" looks, so the card stays the same when the flow moves
// from waiting to progress.
View progressCard(const std::string& line) {
  BusySpinner spinner;
  spinner.diameter = 15;
  return HStack(VAlign::center, 10, {View(spinner), words(line, 13, HalvoType::Weight::medium, Palette::ink, 1.3)})
      .padding(EdgeInsets{12, 14, 12, 14})
      .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading()))
      .background(Shape::roundedRect(12).fill(Palette::dropWhite07));
}

}  // namespace

// The order of the tests matters. Progress comes first, even if the flow still counts as waiting.
// Then comes an account that is signed in while Drop has no session, then the sign-in buttons, and
// what is left is waiting for the browser.
View DropSignInPane::body(Ctx& ctx) const {
  using quorvo::signin::Provider;
  // Every block but the failure sentence enters by step.
  const FocusIn::Change change = ctx.env(kitenv::surfaceChange);
  const auto step = [change](View v, int k) { return focusIn(v, k, change); };
  HalvoType heading;
  heading.size = 18;
  heading.weight = HalvoType::Weight::semibold;
  heading.lineHeight = 1.28;
  heading.tracking = -0.012;
  heading.ink = Palette::ink;
  const auto head = [&](std::string text) { return halvoType(Text(std::move(text)), heading); };
  const auto bodyText = [](std::string text) {
    return words(std::move(text), 13.5, HalvoType::Weight::regular, Palette::inkSecondary, 1.35).fixedSize(false, true);
  };
  // The flow may be missing. Then there is no progress and no waiting, so the pane ends up at the
  // buttons or at the "can't reach" look. waiting being true therefore proves that flow is set,
  // which the last branch relies on.
  const auto* flow = live->deps().signIn.get();
  const std::optional<std::string> progress = flow ? flow->progress() : std::nullopt;
  const bool waiting = flow && flow->waiting().has_value();
  std::weak_ptr<DropScreenLive> weak = live;
  std::vector<View> content;
  const auto& deps = live->deps();
  if (progress) {
    content = {step(head("Finish in your browser"), 1), step(progressCard(*progress), 2)};
  } else if (!waiting && deps.accountSignedIn && deps.accountSignedIn()) {
    // Signed in, but Drop's session never came: say so, never loop back to a sign-in.
    const auto& failure = deps.store ? deps.store->failure() : std::nullopt;
    // Stands in when the store has recorded no failure; otherwise the failure's own message, in
    // the store's locale and time zone, replaces it.
    std::string why = "Halvo can't reach Drop right now. It keeps trying by itself.";
    if (failure) why = failure->message(live->now(), deps.store->locale(), deps.store->timeZone());
    HalvoButton again;
    again.title = "Try again";
    again.kind = HalvoButton::Kind::primary();
    again.action = [weak] {
      auto l = weak.lock();
      DropStore* store = l ? l->deps().store : nullptr;
      if (!store || !store->service() || !l->deps().loop) return;
      logLine(*l, "Halvo Drop: signed in but Drop can't be reached; trying again");
      // The old failure goes first, so the pane falls back to its general sentence while the retry
      // runs.
      store->clearFailure();
      // The service refreshes first, and the store's own refresh follows when that task has
      // finished. The screen may be gone by then, so the completion locks the weak pointer again
      // instead of keeping the one above.
      platform::spawn(*l->deps().loop, store->service()->refresh(), [weak] {
        auto after = weak.lock();
        if (after && after->deps().store) after->deps().store->refresh();
      });
    };
    content = {step(head("Drop can't reach Halvo's server"), 1),
               step(bodyText(why).frame(FrameSpec{}.maxWidth(400).alignment(Alignment::leading())), 1),
               step(HStack(VAlign::center, 0, {Spacer(0), View(again)}), 2)};
  } else if (!waiting) {
    content = {step(head("Sign in to use Drop"), 1),
               step(bodyText("Friends add you by a name you pick.").frame(FrameSpec{}.maxWidth(400).alignment(Alignment::leading())), 1)};
    std::vector<View> doors;
    for (const auto& [door, title, primary, glyph] :
         {std::tuple{Door::apple, "Continue with Apple", true, std::optional<Glyph>(Glyph::appleLogo)},
          std::tuple{Door::google, "Continue with Google", false, std::optional<Glyph>()},
          std::tuple{Door::email, "Use email", false, std::optional<Glyph>(Glyph::mail)}}) {
      HalvoButton b;
      b.title = title;
      b.kind = primary ? HalvoButton::Kind::primary() : HalvoButton::Kind::secondary();
      b.glyph = glyph;
      // The door is copied into the action: the list of tuples lasts as long as the loop, while
      // the click comes later.
      b.action = [weak, d = door] {
        if (auto l = weak.lock()) openDoor(l, d);
      };
      doors.push_back(b);
    }
    content.push_back(step(VStack(HAlign::center, 8, std::move(doors)).padding(EdgeInsets{4, 0, 0, 0}).frame(FrameSpec{}.maxWidth(1e9)), 2));
    // Only a failed outcome adds a sentence. It goes under the buttons rather than replacing them,
    // so another way in can be tried at once.
    if (const auto& outcome = flow ? flow->outcome() : std::nullopt;
        outcome && outcome->kind == quorvo::QuorvoSignInFlow::Outcome::Kind::failed)
      content.push_back(words(outcome->sentence, 12, HalvoType::Weight::regular, PaletteColor(Palette::salmon), 1.4)
                            .fixedSize(false, true));
  } else {
    // The wait may not know its provider. Then "your browser" takes the name's place in the text,
    // on the card and in the log line of a failed reopening.
    const auto provider = flow->waiting()->provider;
    std::string word = "your browser";
    if (provider) word = *provider == Provider::apple ? "Apple" : "Google";
    HalvoButton again;
    again.title = "Open again";
    again.action = [weak, word] {
      auto l = weak.lock();
      if (!l || !l->deps().signIn) return;
      if (auto failed = l->deps().signIn->openAgain()) logStartFailure(*l, *failed, word);
    };
    content = {step(head("Finish in your browser"), 1),
               step(bodyText("Your browser opened Sign in with " + word + ". Once you finish there, Halvo signs in by itself."), 1),
               step(progressCard("Waiting for " + word + " to send you back"), 2),
               step(HStack(VAlign::center, 0,
                           {View(LinkButton{"Start over", std::nullopt,
                                            [weak] {
                                              if (auto l = weak.lock(); l && l->deps().signIn) l->deps().signIn->startOver();
                                            }}),
                            Spacer(), again}),
                    3)};
  }
  return VStack(HAlign::leading, 0,
                {step(paneBand(live, "sign in"), 0), VStack(HAlign::leading, 14, std::move(content)).padding(EdgeInsets{6, 26, 24, 26})})
      .frame(480, std::nullopt, Alignment::topLeading());
}

// The values from ctx.state are kept by their key between builds, which is how the typed text
// survives a store change that rebuilds the page. The same pane serves the first pick and a
// rename; renaming changes the caption, the band, Cancel and the starting text.
View DropNamePane::body(Ctx& ctx) const {
  auto typed = ctx.state("typed", std::string());
  auto problem = ctx.state("problem", std::optional<DropHandleProblem>());
  auto busy = ctx.state("busy", false);
  auto focused = ctx.state("focused", false);
  DropStore* store = live->deps().store;
  DropNav* nav = &live->nav();
  const bool renaming_ = renaming;
  // Runs from both the Continue button and the Return key. The button is disabled while busy or
  // empty, but the key is not, so both cases are tested again here.
  const auto submit = [typed, problem, busy, store, nav, weak = std::weak_ptr<DropScreenLive>(live)] {
    if (busy.get() || typed.get().empty()) return;
    // The text binding lowers what is typed, but the name put in by onAppear is set directly and
    // skips it, so the check works on a lowered copy.
    const std::string name = platform::lowercased(typed.get());
    if (!DropHandles::isValidName(name)) {
      problem.set(DropHandleProblem::nameShape);
      return;
    }
    // Everything that can stop the request comes before busy is set. pickTask is what clears the
    // flag, so returning after setting it would leave the pane busy for good.
    auto l = weak.lock();
    if (!l || !l->deps().loop) return;
    busy.set(true);
    // Takes down the banner of an earlier attempt, so whatever shows afterwards belongs to this
    // one.
    store->clearFailure();
    platform::spawn(*l->deps().loop, pickTask(store, nav, name, busy, problem));
  };
  // Every letter lowered as it is typed, not only ASCII: a typed "Ä" shows as "ä", which the name
  // rules then refuse.
  Binding<std::string> text([typed] { return typed.get(); },
                            [typed, problem](std::string v) {
                              // A write that changes nothing returns first. Without this, the
                              // field handing back the same text would wipe the problem line
                              // although nothing was corrected.
                              if (v == typed.get()) return;
                              problem.set(std::nullopt);
                              typed.set(platform::lowercased(v));
                            });
  TextFieldOptions options;
  options.caretColor = Palette::dropWhite;
  options.placeholderColor = Color(Palette::inkTertiary);
  const std::string& now = typed.get();
  // An invisible copy of the name in the same type, laid under the field so that the stack is at
  // least as wide as the text. When empty it measures the placeholder "name"; otherwise a trailing
  // space leaves some room at the end. It is hidden from accessibility so the name is not read
  // twice.
  View sizing = halvoType(Text(now.empty() ? std::string("name") : now + " "), nameCardType())
                    .lineLimit(1)
                    .fixedSize()
                    .opacity(0)
                    .accessibilityHidden(true);
  View field = ZStack(Alignment::leading(),
                      {sizing, halvoType(TextField(text, "name", options), nameCardType())
                                   .frame(FrameSpec{}.maxWidth(1e9))
                                   .focused(focused.binding())
                                   .onSubmit(submit)
                                   .accessibilityLabel("Your name")});
  // The band, heading, card and actions enter by step; the problem line and the banner do not.
  const FocusIn::Change change = ctx.env(kitenv::surfaceChange);
  // The card's colour is taken from the typed name, so it can change with each letter; before the
  // first one the key "you" is used. The tag is passed as absent, which draws the four dots even
  // during a rename, since the digits will be new.
  std::vector<View> content{
      focusIn(VStack(HAlign::leading, 4,
                     {styledText("Pick the name friends add you by", textStyle(15, HalvoType::Weight::semibold, 1.25, -0.005, Palette::ink)),
                      words("Lowercase letters, numbers, _ . and -, 2 to 20. Halvo adds 4 digits after it.", 12.5,
                            HalvoType::Weight::regular, Palette::inkSecondary, 1.35)
                          .fixedSize(false, true)}),
              1, change),
      focusIn(nameCard(dropHueForKey(now.empty() ? std::string("you") : platform::lowercased(now)), now, std::nullopt, field), 2, change)};
  // Any problem gets the same sentence, whether it was found here or came back from the server.
  if (problem.get())
    content.push_back(words("Names use a to z, 0 to 9 and . _ -, 2 to 20 characters.", 12, HalvoType::Weight::regular,
                            PaletteColor(Palette::salmon), 1.4));
  if (store->failure()) content.push_back(banner(live, live->now()));
  // busy is tested first, so the wait is named during a rename as well as at the first pick.
  const std::string caption = busy.get()   ? "Asking the server for your 4 digits"
                              : renaming_ ? "Halvo picks new digits each time. Up to 3 changes in 30 days."
                                          : "You can change it later in Settings \u203A Drop.";
  std::vector<View> actions{words(caption, 11.5, HalvoType::Weight::regular, Palette::inkTertiary, 1.3)
                                .fixedSize(false, true)
                                .layoutPriority(1),
                            Spacer(0)};
  // Cancel belongs to renaming, where there is a name to go back to. The first pick offers no such
  // way out.
  if (renaming_) {
    HalvoButton cancel;
    cancel.title = "Cancel";
    cancel.action = [nav] { nav->goHome(); };
    actions.push_back(View(cancel).fixedSize());
  }
  HalvoButton go;
  go.title = "Continue";
  go.kind = HalvoButton::Kind::primary();
  go.isBusy = busy.get();
  go.action = submit;
  // The same two conditions that submit tests, so a dimmed button and an ignored Return key agree.
  actions.push_back(View(go).disabled(now.empty() || busy.get()).fixedSize());
  content.push_back(focusIn(HStack(VAlign::center, 8, std::move(actions)), 3, change));
  const auto& session = store->session();
  std::optional<std::string> current;
  // The starting text for a rename. At the first pick, or without a signed-in user, it stays empty
  // and onAppear leaves the field as it is.
  if (renaming_ && session.kind == DropSession::Case::signedIn && session.me) current = session.me->handle.name;
  return VStack(HAlign::leading, 0,
                {focusIn(paneBand(live, renaming_ ? "your name#tag" : "first time"), 0, change),
                 VStack(HAlign::leading, 12, std::move(content)).padding(EdgeInsets{2, 20, 18, 20})})
      .frame(480, std::nullopt, Alignment::topLeading())
      .onAppear([typed, focused, current] {
        // Fills the field only while it is empty, so a second appearance does not overwrite what
        // the user has typed since.
        if (current && typed.get().empty()) typed.set(*current);
        focused.set(true);
      });
}

// Text that parses is a handle whether or not Return was pressed. Text that does not parse counts
// as typing until then: "maya" alone brings no complaint while being typed, and turns to wrong
// once Return is pressed.
DropAddPane::Reading DropAddPane::reading(const std::string& typed, bool pressed) {
  if (platform::isBlank(typed)) return Reading::empty;
  if (DropHandles::parse(typed)) return Reading::handle;
  return pressed ? Reading::wrong : Reading::typing;
}

namespace {

// sending is cleared before the answer is read, so the button is free again whatever came back. No
// answer and a plain false both leave sent empty, which keeps the form with its text on screen.
// Setting sent is what turns the pane to its confirmation.
platform::Task<void> requestTask(DropStore* store, DropHandle handle, State<bool> sending,
                                 State<std::optional<DropHandle>> sent) {
  // Only this request's own answer says whether it went out: a failure the store holds
  // from anything else is no answer to it.
  auto went = co_await store->addFriend(handle.name + "#" + std::to_string(handle.tag));
  sending.set(false);
  if (went && *went) sent.set(handle);
}

}  // namespace

// One pane with two looks, chosen by sent: the confirmation once a request went out, the form
// until then. The state is kept by key, so "Add another" can go back to the form without a change
// of route.
View DropAddPane::body(Ctx& ctx) const {
  using R = Reading;
  auto typed = ctx.state("typed", std::string());
  auto pressed = ctx.state("pressed", false);
  auto sent = ctx.state("sent", std::optional<DropHandle>());
  auto sending = ctx.state("sending", false);
  auto copied = ctx.state("copied", false);
  auto focused = ctx.state("focused", false);
  DropStore* store = live->deps().store;
  DropNav* nav = &live->nav();
  platform::RunLoop* loop = live->deps().loop;
  // Parses the text again at the moment of sending instead of trusting the last build. The run
  // loop is tested before sending is set, because requestTask is what clears that flag.
  const auto send = [typed, pressed, sending, sent, store, loop] {
    const auto handle = DropHandles::parse(typed.get());
    if (!handle || sending.get() || !loop) return;
    sending.set(true);
    store->clearFailure();
    platform::spawn(*loop, requestTask(store, *handle, sending, sent));
  };
  // For the Return key. It marks the text as pressed first, so text that does not parse turns
  // wrong and gets the hint. The Send button calls send directly, as it is enabled only for a
  // readable handle.
  const auto submit = [pressed, send] {
    pressed.set(true);
    send();
  };
  const auto button = [](std::string title, bool primary, std::function<void()> action) {
    HalvoButton b;
    b.title = std::move(title);
    b.kind = primary ? HalvoButton::Kind::primary() : HalvoButton::Kind::secondary();
    b.action = std::move(action);
    return b;
  };
  // Blocks enter by step; the hint and the failure banner come without an entrance.
  const FocusIn::Change change = ctx.env(kitenv::surfaceChange);
  std::vector<View> column;
  if (const auto& to = sent.get()) {
    HalvoType headline;
    headline.size = 15;
    headline.weight = HalvoType::Weight::semibold;
    headline.lineHeight = 1.25;
    headline.tracking = -0.005;
    headline.ink = Palette::ink;
    column.push_back(focusIn(
        HStack(VAlign::top, 14,
               {ZStack({View(Shape::circle().fill(Palette::green)),
                        glyphs::view(Glyph::check, 9.66, Font::bold, 15).foregroundColor(Palette::dropWhite)})
                    .frame(30, 30)
                    .accessibilityHidden(true),
                VStack(HAlign::leading, 4,
                       {halvoType(Text("Request sent to ") + dropNameTagText(to->name, to->tag, Font::medium), headline)
                            .accessibilityLabel("Request sent to " + to->description()),
                        words("When they accept, they show up in Drop and you can send them files. Nothing is shared before "
                              "that.",
                              12.5, HalvoType::Weight::regular, Palette::inkSecondary, 1.35)
                            .fixedSize(false, true)})
                    .layoutPriority(1)})
            .padding(EdgeInsets{4, 0, 0, 0}),
        1, change));
    // Clears the text and the pressed mark along with sent. With the text left in place, the form
    // would come back holding the same handle, ready to be sent a second time.
    View again(LinkButton{"Add another", std::nullopt, [typed, pressed, sent, focused] {
      typed.set("");
      pressed.set(false);
      sent.set(std::nullopt);
      focused.set(true);
    }});
    column.push_back(focusIn(HStack(VAlign::center, 0, {again.fixedSize(), Spacer(0), button("Done", true, [nav] { nav->goHome(); })}), 2, change));
  } else {
    // The reading drives the outline, the check mark, the hint and the Send button below, so they
    // cannot disagree within one build.
    const R now = reading(typed.get(), pressed.get());
    const Color outline = now == R::wrong    ? Palette::red.opacity(0.8)
                          : now == R::handle ? Palette::green.opacity(0.7)
                                             : Palette::dropWhite18;
    Binding<std::string> text([typed] { return typed.get(); },
                              [typed, pressed](std::string v) {
                                // A real edit drops the pressed mark, so the red outline and the
                                // hint go away at the first change. Writing back the same text
                                // returns before that and leaves them standing. Unlike the name
                                // pane, the text is kept as typed.
                                if (v == typed.get()) return;
                                pressed.set(false);
                                typed.set(std::move(v));
                              });
    TextFieldOptions options;
    options.caretColor = Palette::dropWhite;
    options.placeholderColor = Color(Palette::inkTertiary);
    HalvoType fieldType;
    fieldType.size = 17;
    fieldType.weight = HalvoType::Weight::semibold;
    fieldType.tracking = -0.005;
    fieldType.ink = Palette::ink;
    std::vector<View> box{glyphs::view(Glyph::personAdd, 10.5, Font::medium, 15)
                              .foregroundColor(Color(Palette::inkSecondary))
                              .accessibilityHidden(true),
                          halvoType(TextField(text, "name#1234", options), fieldType)
                              .env(env::placeholderFont, std::optional(dropPlaceholderFont(17)))
                              .focused(focused.binding())
                              .onSubmit(submit)
                              .accessibilityLabel("A friend's name#tag")
                              .frame(FrameSpec{}.maxWidth(1e9))};
    // Shown at the end of the field while the text reads as a handle. That says the form is right,
    // not that such a person exists.
    if (now == R::handle)
      box.push_back(ZStack({View(Shape::circle().fill(Palette::green)),
                            glyphs::view(Glyph::check, 7.7, Font::bold, 12).foregroundColor(Palette::dropWhite)})
                        .frame(20, 20)
                        .accessibilityHidden(true));
    column.push_back(focusIn(words("Type your friend's name#tag exactly as Halvo shows it on their Mac.", 12.5,
                                   HalvoType::Weight::regular, Palette::inkSecondary, 1.35)
                                 .fixedSize(false, true),
                             1, change));
    // The height is pinned to 46 by equal minimum and maximum, so the check mark coming and going
    // does not move what is below.
    column.push_back(focusIn(HStack(VAlign::center, 10, std::move(box))
                                 .padding(EdgeInsets{0, 14, 0, 14})
                                 .frame(FrameSpec{}.maxWidth(1e9).minHeight(46).maxHeight(46))
                                 .background(Shape::roundedRect(14).fill(Palette::dropWhite07))
                                 .overlay(Shape::roundedRect(14).strokeBorder(outline, 1.5))
                                 .onAppear([focused] { focused.set(true); }),
                             2, change));
    if (now == R::wrong)
      column.push_back(HStack(VAlign::top, 8,
                              {glyphs::view(Glyph::warning, 9.8, Font::medium, 14).accessibilityHidden(true),
                               words("A name#tag looks like maya#4821: the name, a #, then 4 digits. Ask your friend for "
                                     "theirs, or send them your invite link.",
                                     12, HalvoType::Weight::regular, PaletteColor(Palette::salmon), 1.4)
                                   .fixedSize(false, true)
                                   .layoutPriority(1)})
                           .foregroundColor(Palette::salmon));
    // A request that failed leaves the form up, and this is where the store's reason shows. send
    // clears it before each new attempt.
    if (store->failure()) column.push_back(banner(live, live->now()));
    const auto& session = store->session();
    // Without a link the Copy button stays in its place but is disabled, so the row keeps its
    // layout.
    const bool hasLink = session.kind == DropSession::Case::signedIn && session.me && session.me->inviteLink;
    // This flag is the pane's own, apart from copiedInvite in DropScreenLive, so clearCopied does
    // not reset it.
    HalvoButton copy = button(copied.get() ? "Copied" : "Copy", false, [store, copied] {
      // "Copied" only when the pasteboard took the link.
      copied.set(store->copyInviteLink());
    });
    copy.size = HalvoButton::Size::small;
    column.push_back(focusIn(
        HStack(VAlign::center, 12,
               {HStack(VAlign::top, 10,
                       {glyphs::view(Glyph::link, 9.8, Font::medium, 14)
                            .foregroundColor(Color(Palette::inkSecondary))
                            .frame(18, std::nullopt)
                            .accessibilityHidden(true),
                        VStack(HAlign::leading, 1,
                               {words("Or send your invite link", 12.5, HalvoType::Weight::medium, Palette::ink),
                                words("It opens Halvo on their Mac, or the download page if they don't have it yet.", 11.5,
                                      HalvoType::Weight::regular, Palette::inkSecondary, 1.35)
                                    .fixedSize(false, true)})
                            .layoutPriority(1)})
                    .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading())),
                View(copy).disabled(!hasLink)})
            .padding(EdgeInsets{10, 12, 10, 12})
            .background(Shape::roundedRect(12).fill(Palette::dropWhite04)),
        3, change));
    std::vector<View> actions;
    // The user's own handle takes the free room left of the buttons. Without a session the spacer
    // alone keeps them at the right.
    if (session.kind == DropSession::Case::signedIn && session.me)
      actions.push_back(words("You're " + session.me->handle.name + "#" + std::to_string(session.me->handle.tag), 11.5,
                              HalvoType::Weight::regular, Palette::inkTertiary, 1.3)
                            .lineLimit(1)
                            .layoutPriority(1));
    actions.push_back(Spacer(0));
    actions.push_back(button("Cancel", false, [nav] { nav->goHome(); }));
    HalvoButton go = button("Send request", true, send);
    go.isBusy = sending.get();
    // Off while a request is out as well as for unreadable text, which matches the guards in send.
    actions.push_back(View(go).disabled(now != R::handle || sending.get()));
    column.push_back(focusIn(HStack(VAlign::center, 8, std::move(actions)), 4, change));
  }
  // Builds the band itself rather than through paneBand, because here its two texts enter at
  // different steps, 0 and 1. Width and fallback notch must stay the same as there.
  return VStack(HAlign::leading, 0,
                {View(DropPaneBand{480, live->deps().notchWidth ? live->deps().notchWidth() : 200,
                                   {focusIn(words("Add a friend", 13, HalvoType::Weight::semibold, Palette::ink, 1.0), 0, change)},
                                   {focusIn(words(sent.get() ? "request sent" : "name#tag", 12, HalvoType::Weight::medium,
                                                  Palette::inkSecondary, 1.0),
                                            1, change)}}),
                 VStack(HAlign::leading, 12, std::move(column)).padding(EdgeInsets{2, 20, 18, 20})})
      .frame(480, std::nullopt, Alignment::topLeading());
}

// The entry point, and the place where a missing live or store is caught: the panes below
// dereference both without asking. Until they are there, a plain title stands in.
View DropScreenPage::body(Ctx& ctx) const {
  if (!live || !live->deps().store) return words("Drop", 15, HalvoType::Weight::semibold, Palette::ink).padding(16);
  (void)live->revision.get();
  // The store is a plain object that the view system does not track. The read of revision just
  // above is what ties this build to it, since the store's change handler moves that counter.
  const DropStore& store = *live->deps().store;
  const DropShownPane shown = dropShownPane(live->nav(), store);
  // Also the answer for a route that none of the branches below matches, so the page is never
  // blank.
  View pane = words("Drop", 15, HalvoType::Weight::semibold, Palette::ink);
  switch (shown.kind) {
    case DropShownPane::Kind::signIn: pane = View(DropSignInPane{live}); break;
    case DropShownPane::Kind::name: pane = View(DropNamePane{live, false}); break;
    // Dereferences picked, so dropShownPane must answer "you" only while a handle is held there.
    case DropShownPane::Kind::you: pane = youPane(live, *live->nav().picked.get(), ctx.env(kitenv::surfaceChange)); break;
    case DropShownPane::Kind::route:
      // Home, rename and add are compared as whole routes; the kinds that can carry an id are
      // matched by kind and hand that id on. Where a view id is built from the route, going from
      // one friend or group to another starts a fresh card instead of reusing the old one's state.
      if (shown.route == DropNav::Route::home) pane = homeColumn(live, ctx.env(kitenv::surfaceChange));
      else if (shown.route == DropNav::Route::rename) pane = View(DropNamePane{live, true});
      else if (shown.route == DropNav::Route::add) pane = View(DropAddPane{live});
      else if (shown.route.kind == DropNav::Route::Case::request) pane = View(DropRequestCard{live, shown.route.id});
      else if (shown.route.kind == DropNav::Route::Case::friend_)
        // A route with the words asked for is another look: the card starts over.
        pane = View(DropFriendCard{live, shown.route.id, shown.route.words})
                   .id("drop.friend." + shown.route.id + (shown.route.words ? ".words" : ""));
      else if (shown.route.kind == DropNav::Route::Case::group) pane = View(DropGroupCard{live, shown.route.id}).id("drop.group." + shown.route.id);
      else if (shown.route.kind == DropNav::Route::Case::groupInvite) pane = View(DropGroupInviteCard{live, shown.route.id});
      else if (shown.route.kind == DropNav::Route::Case::addPeople)
        pane = View(DropGroupPicker{live, shown.route.id}).id("drop.addPeople." + shown.route.id);
      else if (shown.route.kind == DropNav::Route::Case::newGroup) pane = View(DropGroupPicker{live, std::nullopt}).id("drop.newGroup");
      break;
  }
  std::weak_ptr<DropScreenLive> weak = live;
  // The shell's band for this pane: a bare pane draws its own header in a notch of its
  // own width and radius, so it sits edge to edge; home publishes none.
  const auto band = dropScreenBand(shown, store);
  // Stays empty when there is no band, and is published all the same, so the shell is told that
  // this pane asks for nothing.
  std::optional<ScreenBandAsk> ask;
  if (band) {
    ask = ScreenBandAsk{band->back, band->title, nullptr, band->bare, std::nullopt};
    // The back action is attached only when the band goes back, and it leads home whichever card
    // is open.
    if (band->goesBack)
      ask->goBack = [weak] {
        if (auto l = weak.lock()) l->nav().goHome();
      };
    if (band->shape) ask->shape = ScreenBandAsk::Shape{band->shape->width, band->shape->radius};
  }
  const bool bare = band && band->bare;
  // A bare pane brings its own band and insets, so padding here would pull it away from the edges.
  // The others get 16 points all around.
  return pane.padding(bare ? 0 : 16)
      .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::topLeading()))
      .preference(screenBandKey, ask)
      .onAppear([weak] {
        if (auto l = weak.lock()) l->appeared();
      })
      .onDisappear([weak] {
        if (auto l = weak.lock()) l->disappeared();
      });
}

}  // namespace halvo
