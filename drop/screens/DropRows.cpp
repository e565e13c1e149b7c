/*
 * Builds the rows of Drop's lists: a section's head, a row that asks for a review, and a row for
 * one recent item. DropRow::body() picks a picture and at most one control by the entry's kind and
 * state, takes both texts from the store, and adds a double click only where dropRowOpens gives an
 * id. The controls start a store task on the loop, call a handler or move the nav. Store, nav and
 * loop may each be null: the row is still drawn, and a press that needs the absent one does
 * nothing.
 */
#include "drop/screens/DropRows.hpp"

#include "drop/store/DropItemTexts.hpp"
#include "drop/store/DropStore.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "drop/screens/DropPeeks.hpp"
#include "drop/screens/DropFaces.hpp"
#include "drop/screens/DropNav.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// Faces of a group send's pile before the rest are counted.
constexpr std::size_t kPileFacesMost = 5;

// Takes a view rather than a string, so that the ready-made title of DropAskRow gets its style in
// the same way as plain text.
View dropRowsStyled(View text, double size, HalvoType::Weight weight, PaletteColor ink, double lineHeight) {
  return halvoType(std::move(text), textStyle(size, weight, lineHeight, 0, ink));
}

HalvoButton smallButton(std::string title, bool primary, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = primary ? HalvoButton::Kind::primary() : HalvoButton::Kind::secondary();
  b.size = HalvoButton::Size::small;
  b.action = std::move(action);
  return b;
}

// Both tasks own their id while the store works. The result of save is dropped, so the row can
// show the outcome only through the item's state when it is next drawn.
platform::Task<void> saveTask(DropStore* store, std::string id) { (void)co_await store->save(std::move(id)); }
// Unsending is the store's stop(), called here for a send that is already uploaded.
platform::Task<void> unsendTask(DropStore* store, std::string id) { co_await store->stop(std::move(id)); }

}  // namespace

View DropSectionHead::body(Ctx&) const {
  // The texts are measured before the spacer: an equal share with it would cut them beside free room.
  std::vector<View> row{dropRowsStyled(Text(title), 13, HalvoType::Weight::semibold, Palette::ink, 1.0).layoutPriority(1), Spacer()};
  // Count and action are independent of each other. Both stand after the spacer, so at the right
  // end, with the count first.
  if (count)
    row.push_back(
        dropRowsStyled(Text(*count), 11.5, HalvoType::Weight::regular, Palette::inkTertiary, 1.0).lineLimit(1).layoutPriority(1));
  if (action) {
    // A copy for the button's closure, which may be called after this head is gone.
    const auto run = action->second;
    row.push_back(Button(dropRowsStyled(Text(action->first), 11.5, HalvoType::Weight::medium, Palette::inkSecondary, 1.0),
                         [run] {
                           // The pair can hold a title with an empty function, and calling that
                           // would throw.
                           if (run) run();
                         })
                      .buttonStyle(PressStyle{0.94})
                      .layoutPriority(1));
  }
  // Title, count and action differ in size, 13 against 11.5 points, so they are lined up by
  // baseline and not by centre.
  return HStack(VAlign::firstTextBaseline, 10, std::move(row));
}

View DropAskRow::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  // The warning takes the place of `line` altogether, so whatever the caller put there is not
  // shown while `warns` is set.
  View second = warns ? HStack(VAlign::center, 5,
                               {glyphs::view(Glyph::warning, 7.7, Font::medium, 11)
                                    .frame(11, 11)
                                    .foregroundColor(Palette::red)
                                    .accessibilityHidden(true),
                                dropRowsStyled(Text("Not your friend: check before you accept"), 11.5, HalvoType::Weight::regular,
                                       PaletteColor(Palette::red), 1.3)
                                    .lineLimit(1)})
                      : dropRowsStyled(Text(line), 11.5, HalvoType::Weight::regular, Palette::inkSecondary, 1.3).lineLimit(1);
  // The 30-point face stands in a column of 44, the lead of a full-size DropRow. Spacing and
  // insets are the same as there too, so the texts of both kinds of row start at the same edge;
  // change them together.
  View row = HStack(VAlign::center, 12,
                    {View(DropFaceDisc{DropFaceLook{hue, name, isGroup, {}}, 30}).frame(44, std::nullopt),
                     VStack(HAlign::leading, 2,
                            {dropRowsStyled(title, 13, HalvoType::Weight::semibold, Palette::ink, 1.25).lineLimit(1), second})
                         .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading())),
                     View(smallButton("Review", false, open))})
                 .padding(EdgeInsets{6, 8, 6, 8})
                 .background(Shape::roundedRect(14).fill(hovering.get() ? Color(Palette::dropWhite07) : Color(Palette::clear)));
  return kitHover(row, true, true, [hovering](bool on) { hovering.set(on); });
}

// The id of the arrival a double click opens, or none. Only saved and autoSaved qualify:
// savedOnOtherMac does not, and DropRow offers Save for it instead.
std::optional<std::string> dropRowOpens(const DropRecentItem& item) {
  const auto* a = std::get_if<DropArrival>(&item.entry);
  if (!a) return std::nullopt;
  using K = DropArrivalState::Case;
  if (a->state.kind != K::saved && a->state.kind != K::autoSaved) return std::nullopt;
  return a->id;
}

View DropRow::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  // Two sets of measures, the compact one first in each pair. The thumbnail has to stay narrower
  // than the lead column it is framed in: 28 in 30, or 34 in 44.
  const double spacing = compact ? 9 : 12, vInset = compact ? 5 : 6, hInset = compact ? 6 : 8;
  const double radius = compact ? 11 : 14, lead = compact ? 30 : 44, thumb = compact ? 28 : 34, badge = compact ? 13 : 14;
  const double titleSize = compact ? 11.5 : 13, lineSize = compact ? 10 : 11.5;
  // The handlers below capture these copies and not `this`, since the row is a value that may be
  // gone by the time of a press.
  DropStore* s = store;
  DropNav* n = nav;
  platform::RunLoop* l = loop;

  const auto withBadge = [&](View picture, DropThumbBadge::Mark mark) {
    // The shift of 5 points each way lets the badge hang over the thumbnail's bottom trailing
    // corner.
    return picture.overlay(View(DropThumbBadge{std::move(mark), badge}).offset(5, 5), Alignment::bottomTrailing());
  };
  View picture;
  // Stays empty for the states that offer nothing; the texts then take that room as well.
  std::optional<View> control;
  if (const auto* a = std::get_if<DropArrival>(&item.entry)) {
    picture = withBadge(View(DropThumb{a->file, dropArrivalPictureImage(*a), thumb}),
                        DropThumbBadge::Mark::from(a->hue, a->fromHandle.name));
    using K = DropArrivalState::Case;
    const K k = a->state.kind;
    // A failed arrival is among these, so the same button serves to try again. While saving, the
    // button stays in place but looks busy and ignores presses, so the row starts no second save.
    if (k == K::new_ || k == K::asks || k == K::failed || k == K::savedOnOtherMac || k == K::saving) {
      const bool busy = k == K::saving;
      HalvoButton save = smallButton("Save", compact, [s, l, id = a->id, busy] {
        if (!busy && s && l) platform::spawn(*l, saveTask(s, id));
      });
      save.isBusy = busy;
      control = View(save);
    } else if (k == K::saved || k == K::autoSaved) {
      IconButton show;
      show.glyph = Glyph::finder;
      show.label = "Show in Finder";
      show.glyphSize = 15;
      show.weight = Font::medium;
      // Takes a copy of the place as it was when the row was drawn; without a reveal handler the
      // press does nothing.
      show.action = [r = reveal, place = a->state.place] {
        if (r) r(place);
      };
      control = View(show);
    }
  } else if (const auto* t = std::get_if<DropTransfer>(&item.entry)) {
    picture = withBadge(View(DropThumb{t->file, nullptr, thumb}), DropThumbBadge::Mark::out());
    // A send in another phase gets no control here.
    if (t->phase.kind == DropSendPhase::Case::uploaded) {
      const DropReceipts& r = t->phase.receipts;
      std::optional<DropGroup> group;
      // If the store does not know the group, `group` stays empty and the send is handled by the
      // receipt counts below, like one to a single friend.
      if (t->to.kind == DropRecipient::Case::group && s) group = s->groupWith(t->to.id);
      if (group) {
        const auto& session = s->session();
        const std::string me = session.me ? session.me->id : std::string();
        // The user is left out before anything is counted: 8 other members give 5 faces and 8 - 5
        // = 3 more, and 4 give 4 faces and none more.
        const auto people = group->membersExcept(me);
        DropFacePile pile;
        pile.size = 18;
        for (std::size_t i = 0; i < people.size() && i < kPileFacesMost; ++i)
          pile.faces.push_back({people[i].hue, people[i].handle.name, false, {}});
        pile.saved = static_cast<int>(r.saved);
        pile.more = people.size() > kPileFacesMost ? static_cast<int>(people.size() - kPileFacesMost) : 0;
        control = View(pile);
      } else if (r.saved == 0 && r.saved + r.dismissed < r.people) {
        control = View(LinkButton{"Unsend", std::nullopt, [s, l, id = t->id] {
                                    if (s && l) platform::spawn(*l, unsendTask(s, id));
                                  }});
      } else if (r.saved >= 1) {
        // The check mark's disc is 18 points wide, the same as the faces of a group's pile.
        control = ZStack({View(Shape::circle().fill(Palette::green)),
                          glyphs::view(Glyph::check, 7 * glyphs::sizeFactor(Glyph::check), Font::bold, 10)
                              .foregroundColor(Color(Palette::ink))
                              .accessibilityHidden(true)})
                      .frame(18, 18);
      }
    }
  } else if (const auto* k = std::get_if<DropLink>(&item.entry)) {
    picture = withBadge(View(DropThumb{k->file, nullptr, thumb}), DropThumbBadge::Mark::link());
    using P = DropLinkPhase::Case;
    // Only a link in one of these three phases gets the button. It makes no link itself but takes
    // the user home.
    if (k->phase.kind == P::ended || k->phase.kind == P::failed || k->phase.kind == P::removed)
      control = View(LinkButton{"Make a new link", std::nullopt, [n] {
                                  if (n) n->goHome();
                                }});
  } else if (const auto* m = std::get_if<DropRecentItem::FriendAddedMac>(&item.entry)) {
    picture = glyphs::view(Glyph::laptop, 11.2 * glyphs::sizeFactor(Glyph::laptop), Font::medium, 16)
                  .foregroundColor(Palette::orange)
                  .accessibilityHidden(true)
                  .frame(thumb, thumb)
                  .background(Shape::roundedRect(9).fill(Palette::orange.opacity(0.2)));
    // Leads to the friend's card, where the comparing is done; nothing is confirmed from this row.
    control = View(smallButton("Compare words", false, [n, id = m->friend_] {
      if (n) n->route.set(DropNav::Route::friendCard(id, true));
    })).fixedSize();
  }

  // Both texts are worked out from the store, so without one they are empty and the picture stands
  // alone.
  const std::string title = s ? dropItemTitle(item, *s) : std::string();
  const std::string line = s ? dropItemLine(item, *s, now) : std::string();
  std::vector<View> row{
      picture.frame(lead, std::nullopt),
      VStack(HAlign::leading, 2,
             {dropRowsStyled(Text(title), titleSize, HalvoType::Weight::semibold, Palette::ink, 1.25)
                  .lineLimit(1)
                  .truncationMode(TruncationMode::tail),
              dropRowsStyled(Text(line), lineSize, HalvoType::Weight::regular, Palette::inkSecondary, 1.3)
                  .lineLimit(1)
                  .truncationMode(TruncationMode::tail)})
          .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading()))};
  if (control) row.push_back(*control);
  // Only the full-size row has a least height, 50 points; a compact one is as high as its content
  // and insets.
  FrameSpec height;
  if (!compact) height = height.minHeight(50);
  View shown = HStack(VAlign::center, spacing, std::move(row))
                   .padding(EdgeInsets{vInset, hInset, vInset, hInset})
                   .frame(height.maxWidth(1e9))
                   .background(Shape::roundedRect(radius).fill(hovering.get() ? Color(Palette::dropWhite07) : Color(Palette::clear)));
  // Asks the same function that decides what can be opened, so a row never takes a double click
  // without an id to open.
  if (const auto opens = dropRowOpens(item)) {
    // A double click, or the "Open" action for whoever cannot double-click.
    const auto open = [s, id = *opens] {
      if (s) s->openArrival(id);
    };
    // The rounded shape is set before the tap handler, so that the gaps between picture, texts and
    // control count as part of the row.
    shown = shown.contentShape(Shape::roundedRect(radius)).onTapGesture(2, open).accessibilityAction("Open", open);
  }
  // Hover wraps the finished row and feeds the state its background reads. The id is built from
  // the item's own and not from its position, so it stays the same when the list shifts.
  return kitHover(shown, true, true, [hovering](bool on) { hovering.set(on); }).id("drop.recent." + item.id());
}

}  // namespace halvo
