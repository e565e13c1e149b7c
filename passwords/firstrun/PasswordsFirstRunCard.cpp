/*
 * Draws the first run's cards from the model and sends each click back to it.
 * PasswordsFirstRunCard::body picks the card for the current step, asks it for a list of blocks,
 * and sets them in a shared frame under the header. The blocks carry rising numbers for a
 * staggered entrance: 0 for the header, 1 and 2 for title and lede, 3 and up for boxes and foot.
 * Static functions choose texts, statuses and actions from plain values, and the views only lay
 * them out. Buttons call the model's methods, which change its published values, and the cards
 * read those when drawn.
 */
#include "passwords/firstrun/PasswordsFirstRunCard.hpp"

#include <algorithm>
#include <ctime>

#include "codes/parts/CodesParts.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/NotchSilhouette.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "passwords/widget/PasswordsWidgetTexts.hpp"

namespace halvo {

using namespace ui;

namespace {

using Model = PasswordsFirstRunModel;
using PasswordsFirstRunCardStep = Model::Step;
using SyncCase = PasswordsFirstRunSync::Case;
using Change = FocusIn::Change;

// The card's inks and fills.
constexpr PaletteColor kSecondary = Palette::inkSecondary;
constexpr PaletteColor kTertiary = Palette::inkTertiary;
// The frame pads its content by 22 on each side, which leaves 436 for the boxes.
constexpr double kCardWidth = 480;
constexpr double kHeaderHeight = 37;
// Device rows on the sync card before the rest are counted in one row.
constexpr std::size_t kDeviceRowsShown = 3;
// Code marks on the hello card's vault box.
constexpr std::int64_t kCodeMarksShown = 5;

using W = HalvoType::Weight;
// With an ink, the color is part of the text's style. Without one, the main ink is set on the view
// instead.
View styled(std::string text, double size, W weight, double lineHeight, std::optional<PaletteColor> ink = std::nullopt,
            double tracking = 0) {
  View v = styledText(std::move(text), textStyle(size, weight, lineHeight, tracking, ink));
  return ink ? v : v.foregroundColor(Palette::ink);
}
View rowTitle(std::string t) { return styled(std::move(t), 13, W::medium, 1.25).lineLimit(1); }
// Free in width and fixed in height, so a long detail wraps onto more lines instead of being cut,
// while the title stays on one line.
View rowDetail(std::string t) { return styled(std::move(t), 11.5, W::regular, 1.3, kSecondary).fixedSize(false, true); }

// How the surface around the card last changed; focusIn() takes it together with the block's
// number.
Change changeOf(Ctx& ctx) { return ctx.env(kitenv::surfaceChange); }

View hairline() { return Shape::rect().fill(Palette::hairline).frame(std::nullopt, 0.5).frame(FrameSpec{}.maxWidth(INFINITY)); }

// Rows one under another with a hairline between each two.
View ruled(std::vector<View> rows) {
  std::vector<View> column;
  for (auto& r : rows) {
    // A hairline goes in before each row but the first: three rows make a column of five views, a
    // single row has no line, and no rows give an empty column.
    if (!column.empty()) column.push_back(hairline());
    column.push_back(std::move(r));
  }
  return VStack(HAlign::leading, 0, std::move(column));
}

// Takes all the width its neighbors leave, which keeps a row's button, badge or check at the right
// edge.
View titleOver(std::string title, std::string detail, double spacing) {
  return VStack(HAlign::leading, spacing, {rowTitle(std::move(title)), rowDetail(std::move(detail))})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
}

// The two flags are easy to mix up at a call: first the kind, then the size. `false, true` is a
// small secondary button, `true, false` a regular primary one.
HalvoButton button(std::string title, bool primary, bool small, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = primary ? HalvoButton::Kind::primary() : HalvoButton::Kind::secondary();
  b.size = small ? HalvoButton::Size::small : HalvoButton::Size::regular;
  b.action = std::move(action);
  return b;
}

// Runs `f` on the model while it is there.
template <class F>
std::function<void()> on(const std::shared_ptr<Model>& model, F f) {
  // Held weakly because the action lives in the view, which would otherwise keep the model alive
  // for as long as it exists. While `f` runs, the locked pointer holds the model, so an action
  // that ends the run can finish even if its owner lets go.
  std::weak_ptr<Model> weak = model;
  return [weak, f] {
    if (auto m = weak.lock()) f(*m);
  };
}

View link(std::string title, std::function<void()> action) {
  LinkButton l;
  l.title = std::move(title);
  l.action = std::move(action);
  return View(l).fixedSize();
}

// Back and Continue after the step's own left side, at the given stagger position.
View stepFoot(const std::shared_ptr<Model>& model, View left, int order, Change change) {
  // For the three middle steps. The first and last cards build their own foot, as neither has a
  // Back. The buttons only say back or next, and the model decides which step that is, with or
  // without AutoFill.
  return focusIn(View(PasswordsHelloFoot{
                     std::move(left),
                     {View(button("Back", false, false, on(model, [](Model& m) { m.back(); }))).fixedSize(),
                      View(button("Continue", true, false, on(model, [](Model& m) { m.next(); }))).fixedSize()}}),
                 order, change);
}

View boxAt(EdgeInsets padding, View content, int order, Change change) {
  return focusIn(View(PasswordsHelloBox{padding, std::move(content)}), order, change);
}

// The insets are set against the rows' own padding so that content starts 14 from the box's side
// in both: 6 here plus the row's 8, and 12 below plus a keep row's 2. Change one and its partner
// has to follow.
const EdgeInsets kRowsBox{4, 6, 4, 6};
const EdgeInsets kKeepBox{10, 12, 10, 12};

// On and ready share the green. Not installed takes the dim ink, as there is nothing for the user
// to do about it here.
PaletteColor statusInk(PasswordsBrowserRow::Status s) {
  using S = PasswordsBrowserRow::Status;
  switch (s) {
    case S::on:
    case S::ready: return Palette::mintGreen;
    case S::waiting: return Palette::orangeLight;
    case S::notInstalled: break;
  }
  return kTertiary;
}

View badge(PasswordsBrowserRow::Status s) {
  const auto ink = statusInk(s);
  // The dot is 7 wide inside a circle of 13 in the same ink at 0.22 opacity. Waiting shows a
  // spinner of about that size instead, so the label hardly moves when the status changes.
  View dot = s == PasswordsBrowserRow::Status::waiting
                 ? View(BusySpinner{ink, 12, true})
                 : View(Shape::circle().fill(ink).frame(7, 7))
                       .frame(13, 13)
                       .background(Shape::circle().fill(PaletteColor{ink.r, ink.g, ink.b, 0.22}));
  return HStack(VAlign::center, 6, {std::move(dot), styled(PasswordsBrowserRow::label(s), 12, W::semibold, 1.0, ink)})
      .accessibilityElement(AccessibilityChildren::combine);
}

View actControl(const std::shared_ptr<Model>& model, PasswordsBrowserRow::Act act) {
  using A = PasswordsBrowserRow::Act;
  std::function<void()> run;
  // Several acts share one model method: first try, again and retry differ only in label and look.
  // Without a default, a new act left out here would give a control that holds an empty function.
  switch (act) {
    case A::openSafariSettings: run = on(model, [](Model& m) { m.openSafariSettings(); }); break;
    case A::openChromeAgain:
    case A::addToChrome: run = on(model, [](Model& m) { m.openChromeStore(); }); break;
    case A::openChrome: run = on(model, [](Model& m) { m.openChromeToCheck(); }); break;
    case A::openAccessibility: run = on(model, [](Model& m) { m.openAccessibility(); }); break;
    case A::openAppleAutoFill:
    case A::openAppleAutoFillAgain:
    case A::retryAppleAutoFill: run = on(model, [](Model& m) { m.openAppleAutoFill(); }); break;
  }
  // The two "Open again" acts become plain links, since the step has been taken once already. "Try
  // again" stays a button, because that attempt opened nothing.
  if (act == A::openChromeAgain || act == A::openAppleAutoFillAgain) return link(PasswordsBrowserRow::label(act), std::move(run));
  auto b = button(PasswordsBrowserRow::label(act), false, true, std::move(run));
  // Only the Safari button can turn busy. `safariOpened` goes back to false when a new reading
  // shows Safari's status changed.
  b.isBusy = act == A::openSafariSettings && model->safariOpened.get();
  return View(b);
}

// Keeps its own width, so the count is not squeezed by the marks and squares beside it.
View countText(std::string top, std::string bottom) {
  return VStack(HAlign::leading, 2,
                {styled(std::move(top), 13, W::semibold, 1.2).lineLimit(1),
                 styled(std::move(bottom), 11.5, W::regular, 1.3, kSecondary).lineLimit(1)})
      .fixedSize();
}

// The same plural rule as the one local to the model's file; the card and the log agree only while
// both stay alike.
std::string passwordsFirstRunCardCounted(std::int64_t n, const std::string& one, const std::string& many) {
  return PasswordsWidgetTexts::groupedCount(n) + " " + (n == 1 ? one : many);
}

// A row of the sync card: square, title over detail, its button, its check.
View syncRow(Glyph glyph, std::string title, std::string detail, bool check, std::optional<View> control = std::nullopt) {
  // The title block takes the free width, then comes the control, then the check. The rows built
  // here have one or the other: a check where the thing is in place, a button where the user can
  // act.
  std::vector<View> parts{View(PasswordsRowSquare{glyph, Palette::fill, false}), titleOver(std::move(title), std::move(detail), 1)};
  if (control) parts.push_back(std::move(*control));
  if (check)
    parts.push_back(passwordsGlyph(Glyph::check, 9.1, Font::semibold, 13).foregroundColor(Palette::green).frame(16, std::nullopt));
  return HStack(VAlign::center, 12, std::move(parts)).padding(EdgeInsets{8, 8, 8, 8}).accessibilityElement(AccessibilityChildren::combine);
}

}  // namespace

// --- rows and texts --------------------------------------------------------------------

std::string PasswordsBrowserRow::label(Act act) {
  // The again acts share a text because the row's title already says what is opened.
  switch (act) {
    case Act::openSafariSettings: return "Open Safari Settings";
    case Act::openChromeAgain:
    case Act::openAppleAutoFillAgain: return "Open again";
    case Act::addToChrome: return "Add to Chrome";
    case Act::openChrome: return "Open Chrome";
    case Act::openAccessibility: return "Open Accessibility";
    case Act::openAppleAutoFill: return "Open AutoFill settings";
    case Act::retryAppleAutoFill: break;
  }
  return "Try again";
}

std::string PasswordsBrowserRow::label(Status status) {
  switch (status) {
    case Status::on: return "On";
    case Status::waiting: return "Waiting";
    case Status::ready: return "Ready";
    case Status::notInstalled: break;
  }
  return "Not installed";
}

// The fields are title, detail, status and act. A browser row has a status when nothing is left to
// do and an act when something is; a waiting Chrome is the one row with both.
PasswordsBrowserRow PasswordsBrowserRow::safari(const PasswordsBrowsersStatus::Safari& s) {
  using C = PasswordsBrowsersStatus::Safari::Case;
  switch (s.kind) {
    case C::on: return {"Safari", "On for every website · Safari " + s.version, Status::on, std::nullopt};
    case C::off:
      return {"Safari", "Tick Halvo in Safari Settings › Extensions, then allow it on every website", std::nullopt,
              Act::openSafariSettings};
    // Unreadable leads to the same button as off, since looking in Safari's settings answers both;
    // only the detail differs.
    case C::unknown: break;
  }
  return {"Safari", "Halvo couldn't read Safari's setting. Check Halvo in Safari Settings › Extensions.", std::nullopt,
          Act::openSafariSettings};
}

PasswordsBrowserRow PasswordsBrowserRow::chrome(const PasswordsBrowsersStatus::Chrome& c) {
  using C = PasswordsBrowsersStatus::Chrome::Case;
  switch (c.kind) {
    case C::on: return {"Chrome", "On for every website · Chrome " + c.version, Status::on, std::nullopt};
    case C::waiting:
      return {"Chrome", "Waiting for you to click Add to Chrome in the tab that opened", Status::waiting, Act::openChromeAgain};
    case C::notAdded: return {"Chrome", "Add Halvo from the Chrome Web Store, once", std::nullopt, Act::addToChrome};
    case C::notInstalled:
      return {"Chrome", "Not on this Mac. The notch still types logins in.", Status::notInstalled, std::nullopt};
    // Unknown offers to open Chrome rather than the store: the extension may already be there and
    // simply not have sent a message since Halvo opened.
    case C::unknown: break;
  }
  return {"Chrome", "Halvo hasn't heard from Chrome since Halvo opened. Open Chrome to check.", std::nullopt,
          Act::openChrome};
}

// `typingAllowed` comes from the model's fixed facts, so allowing Accessibility while the card is
// up does not turn this row to ready.
PasswordsBrowserRow PasswordsBrowserRow::otherBrowsers(bool typingAllowed) {
  if (typingAllowed)
    return {"Any other browser", "The notch types logins in through Accessibility, as it does codes", Status::ready,
            std::nullopt};
  return {"Any other browser", "The notch types logins in once Halvo is allowed in Accessibility, as for codes",
          std::nullopt, Act::openAccessibility};
}

// Not tried yet and pane share the same instructions; only the act changes, from a button to an
// "Open again" link. The other two outcomes replace the text with the way to get there by hand.
PasswordsBrowserRow PasswordsBrowserRow::appleAutoFill(const std::optional<PasswordsAppleAutoFillOpen>& opened) {
  const std::string untick =
      "In System Settings, untick Passwords where it lists the apps that fill. Leave Halvo ticked if it's there.";
  if (!opened) return {"AutoFill & Passwords", untick, std::nullopt, Act::openAppleAutoFill};
  switch (*opened) {
    case PasswordsAppleAutoFillOpen::pane: return {"AutoFill & Passwords", untick, std::nullopt, Act::openAppleAutoFillAgain};
    case PasswordsAppleAutoFillOpen::settingsOnly:
      return {"AutoFill & Passwords",
              "System Settings opened, but not at AutoFill. Go to General › AutoFill & Passwords there.", std::nullopt,
              Act::openAppleAutoFillAgain};
    case PasswordsAppleAutoFillOpen::nothing: break;
  }
  return {"AutoFill & Passwords",
          "Halvo couldn't open System Settings. Open it from the Apple menu, then General › AutoFill & Passwords.",
          std::nullopt, Act::retryAppleAutoFill};
}

// The skip rule asks for at least one code, so the zero text serves a run opened another way, such
// as from Settings. One code gets its own title for the singular.
PasswordsFirstRunTitles PasswordsFirstRunTitles::hello(std::int64_t codes) {
  const std::string both =
      "Bring your passwords in, and the notch offers them whenever a page asks you to sign in. One vault for both, "
      "opened with Touch ID.";
  if (codes == 0)
    return {"Bring your passwords to Halvo.",
            "The notch offers them whenever a page asks you to sign in, opened with Touch ID."};
  if (codes == 1) return {"Your code is already here.", both};
  return {"Your codes are already here.", both};
}

PasswordsFirstRunTitles PasswordsFirstRunTitles::sync(SyncCase kind) {
  switch (kind) {
    case SyncCase::on:
      return {"Nothing new to write down",
              "Passwords use the account, keys and recovery key your codes already use, so they're end to end "
              "encrypted from the first one."};
    case SyncCase::off:
      return {"Kept on this Mac",
              "Sync is off on this Mac, so your passwords stay here, encrypted, as your codes do. Turn on sync and "
              "they go to your other devices, end to end encrypted."};
    case SyncCase::signedOut:
      return {"Sign in to sync them",
              "You're signed out of your Halvo account, so passwords and codes can't sync. Your passwords stay on this "
              "Mac until you sign in."};
    // Shares its title with on, but the lede puts the promise off until the setup is done.
    case SyncCase::settingUp: break;
  }
  return {"Nothing new to write down",
          "Sync is still setting up on this Mac. Passwords join it when it's done, with the same account, keys and "
          "recovery key as your codes."};
}

// Only on and setting up speak of the server. For off and signed out the hint speaks of this Mac,
// where the passwords stay.
std::string PasswordsFirstRunTitles::syncHint(SyncCase kind) {
  switch (kind) {
    case SyncCase::off: return "Nothing leaves this Mac while sync is off.";
    case SyncCase::signedOut: return "Nothing on this Mac is touched.";
    case SyncCase::on:
    case SyncCase::settingUp: break;
  }
  return "Halvo's server keeps them locked. It can't open them.";
}

// `withChrome` is not looked at when Safari is absent, because showsChromeRow() is always true
// there. That leaves three texts, and only the one for both browsers is in the plural.
PasswordsFirstRunTitles PasswordsFirstRunTitles::browsers(bool withSafari, bool withChrome) {
  const std::string one = "The extension fills without typing and offers to save new logins. Turn it on once.";
  if (!withSafari) return {"Fill in Chrome", one};
  if (withChrome)
    return {"Fill in Safari and Chrome",
            "The extensions fill without typing and offer to save new logins. Turn each on once."};
  return {"Fill in Safari", one};
}

std::string PasswordsFirstRunTitles::deviceDetail(const std::optional<PasswordsDate>& approvedOn) {
  if (!approvedOn) return "Approved for your codes: it gets your passwords as well";
  // Indexed directly by `tm_mon`, which runs from 0 to 11: 0 is "Jan" and 8 is "Sept".
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};
  // The day is the local one, not UTC's: an approval at 23:30 UTC on 4 March reads "Approved 5
  // Mar" one hour ahead of UTC. The year is not shown.
  const std::time_t t = std::chrono::system_clock::to_time_t(*approvedOn);
  std::tm local{};
  // localtime_r returns null when the time cannot be expressed as a calendar date; the row then
  // reads as if there were no date.
  if (!::localtime_r(&t, &local)) return "Approved for your codes: it gets your passwords as well";
  return "Approved " + std::to_string(local.tm_mday) + " " + months[local.tm_mon] + ": it gets your passwords as well";
}

// --- the pieces ------------------------------------------------------------------------

View PasswordsHalvoMark::body(Ctx&) const {
  return HStack(VAlign::center, 7, {notchSilhouette(4).fill(Palette::ink).frame(17, 7).offset(0, -2), styled("Halvo", 13, W::semibold, 1.0)})
      .accessibilityElement(AccessibilityChildren::combine);
}

View PasswordsHello::body(Ctx& ctx) const {
  std::vector<View> header{View(PasswordsHalvoMark{}), Spacer(0)};
  // The done step has no progress text, so its header holds the mark alone.
  if (progress) header.push_back(styled(*progress, 12, W::medium, 1.0, kSecondary).lineLimit(1));
  return VStack(HAlign::leading, 0,
                {focusIn(HStack(VAlign::center, 0, std::move(header)).padding(EdgeInsets{0, 14, 0, 14}).frame(std::nullopt, kHeaderHeight),
                         0, changeOf(ctx)),
                 VStack(HAlign::leading, 14, content).padding(EdgeInsets{2, 22, 20, 22})})
      .frame(kCardWidth, std::nullopt, Alignment::topLeading())
      .foregroundColor(Palette::ink);
}

std::vector<View> PasswordsHelloTitle::blocks(Ctx& ctx) const {
  const Change change = changeOf(ctx);
  // Two blocks rather than one view, so that title and lede arrive one after the other; callers
  // continue from 3. The frame puts 14 between blocks, and the lede's -6 on top draws it up to 8
  // below the title.
  return {focusIn(styled(title, 24, W::bold, 1.15, std::nullopt, -0.02).fixedSize(false, true).padding(EdgeInsets{4, 0, 0, 0}),
                  1, change),
          focusIn(styled(lede, 13.5, W::regular, 1.45, kSecondary).fixedSize(false, true).padding(EdgeInsets{-6, 0, 0, 0}), 2,
                  change)};
}

View PasswordsHelloBox::body(Ctx& ctx) const {
  // White at a low opacity, a touch stronger on glass.
  const double fill = ctx.env(kitenv::lookStyle).kind == LookStyle::Kind::glass ? 0.075 : 0.07;
  return content.padding(padding)
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
      .background(Shape::roundedRect(16).fill(PaletteColor{1, 1, 1, fill}));
}

View PasswordsKeepRow::body(Ctx&) const {
  return HStack(VAlign::center, 12,
                {passwordsGlyph(glyph, 10.5, Font::medium, 15)
                     .foregroundColor(Palette::ink)
                     .frame(28, 28)
                     .background(Shape::roundedRect(8).fill(Palette::fill)),
                 titleOver(title, detail, 0)})
      .padding(EdgeInsets{2, 2, 2, 2})
      .accessibilityElement(AccessibilityChildren::combine);
}

View PasswordsRowSquare::body(Ctx&) const {
  View inside;
  // The notch mark wins when both it and a glyph are set. With neither, the square is drawn empty
  // at the same size, so the text beside it stays in line.
  if (notch)
    inside = View(NotchMark{1.6}).frame(15, 15);
  else if (glyph)
    inside = passwordsGlyph(*glyph, 9.8, Font::medium, 14);
  return inside.foregroundColor(Palette::ink).frame(24, 24).background(Shape::roundedRect(6).fill(fill));
}

View PasswordsHelloFoot::body(Ctx&) const {
  // The left side (a hint) takes the width the buttons leave before the gap does; the gap
  // may shrink to nothing.
  return HStack(VAlign::center, 10, {left.layoutPriority(1), Spacer(0), HStack(VAlign::center, 10, acts)})
      .padding(EdgeInsets{2, 0, 0, 0});
}

View PasswordsHint::body(Ctx&) const { return styled(text, 11.5, W::regular, 1.3, kTertiary).fixedSize(false, true); }

View PasswordsBrowserRowView::body(Ctx&) const {
  std::vector<View> trailing;
  if (row.status) trailing.push_back(badge(*row.status));
  if (row.act) trailing.push_back(actControl(model, *row.act));
  // The trailing part keeps its full width and the text wraps around what is left. The children
  // are contained rather than combined for accessibility, so the button inside can still be
  // reached by itself.
  return HStack(VAlign::center, 12, {View(square), titleOver(row.title, row.detail, 1), HStack(VAlign::center, 8, std::move(trailing)).fixedSize()})
      .padding(EdgeInsets{9, 8, 9, 8})
      .accessibilityElement(AccessibilityChildren::contain);
}

// --- the step cards ----------------------------------------------------------------------

std::vector<View> PasswordsFirstCard::blocks(Ctx& ctx) const {
  const Change change = changeOf(ctx);
  const auto& f = model->facts;
  const auto codes = f.counts.codes, logins = f.counts.logins;
  const auto t = PasswordsFirstRunTitles::hello(codes);
  auto blocks = PasswordsHelloTitle{t.title, t.lede}.blocks(ctx);
  std::vector<View> vaultRow;
  // With codes the row reads marks, count, plus, key square, logins. Without any, the marks and
  // the plus drop out and it starts at the key square.
  if (codes >= 1) {
    const bool classic = ctx.env(kitenv::lookStyle).kind == LookStyle::Kind::classic;
    // The color behind the card. It fills a ring of 2 around each mark, which makes overlapping
    // marks look cut out from one another.
    const PaletteColor under = classic ? Palette::surface
                                       : Palette::glassGrey30;
    std::vector<View> marks;
    // The smallest of the titles at hand, the number of codes and 5. With 12 codes but 3 titles
    // there are 3 marks; with 2 codes there are at most 2. The cast to an unsigned type relies on
    // `codes` being at least 1 here.
    const auto shown = std::min<std::size_t>(f.codeTitles.size(), static_cast<std::size_t>(std::min<std::int64_t>(codes, kCodeMarksShown)));
    for (std::size_t i = 0; i < shown; ++i)
      marks.push_back(View(CodesMark{f.codeTitles[i], std::nullopt, 30})
                          .padding(EdgeInsets{2, 2, 2, 2})
                          .background(Shape::roundedRect(10.1, false).fill(under))
                          .id(static_cast<int>(i)));
    // The count beside them says it; the marks are only a picture.
    vaultRow.push_back(HStack(VAlign::center, -8, std::move(marks)).padding(EdgeInsets{0, -2, 0, 0}).accessibilityHidden());
    vaultRow.push_back(countText(passwordsFirstRunCardCounted(codes, "code", "codes"), "in your vault"));
    vaultRow.push_back(Spacer(0));
    vaultRow.push_back(passwordsGlyph(Glyph::plus, 9.1, Font::semibold, 13).foregroundColor(kTertiary));
  }
  // The dashed outline marks the place for passwords. It stays dashed once there are logins; only
  // the text beside it changes to their count.
  vaultRow.push_back(passwordsGlyph(Glyph::key, 10.5, Font::medium, 15)
                         .foregroundColor(kTertiary)
                         .frame(30, 30)
                         .overlay(Shape::roundedRect(8).strokeBorder(kTertiary, StrokeStyle{.lineWidth = 1.5, .dash = {3, 3}})));
  vaultRow.push_back(logins < 1 ? countText("Your passwords", "next") : countText(passwordsFirstRunCardCounted(logins, "login", "logins"), "in your vault"));
  // Holds the row to the left when there are no codes. With codes, the spacer between the count
  // and the plus already fills the width.
  if (codes < 1) vaultRow.push_back(Spacer(0));
  blocks.push_back(boxAt(EdgeInsets{12, 14, 12, 14}, HStack(VAlign::center, 10, std::move(vaultRow)), 3, change));

  // Sync that is still being set up does not count as synced, so the row then says "saved on this
  // Mac".
  const bool synced = f.sync.kind == SyncCase::on;
  std::vector<View> does{
      styled("What Halvo does with them", 11.5, W::semibold, 1.0, kSecondary).padding(EdgeInsets{4, 2, 8, 2}),
      View(PasswordsKeepRow{Glyph::key, "Offers your logins in the notch", "When a page asks you to sign in, last used first"}),
      View(PasswordsKeepRow{Glyph::wand, "Saves new ones as you make them",
                            synced ? "A strong password when you sign up, saved and synced"
                                   : "A strong password when you sign up, saved on this Mac"}),
      View(PasswordsKeepRow{Glyph::shield, "Watches for breached passwords",
                            f.breachCheck ? "Checked on this Mac: only 5 characters of a hash ever leave it. Off in Settings."
                                          : "Off now. Turn it on in Settings › Passwords and codes › Security; only 5 "
                                            "characters of a hash ever leave this Mac."})};
  blocks.push_back(boxAt(kKeepBox, VStack(HAlign::leading, 0, std::move(does)), 4, change));

  // Goes to sync by name instead of calling next(): a second click that lands late finds the step
  // already up and does nothing, where next() would carry on to the browsers.
  auto setUp = button("Set up Passwords", true, false, on(model, [](Model& m) { m.go(PasswordsFirstRunCardStep::sync); }));
  setUp.keyHint = "↩";
  blocks.push_back(focusIn(View(PasswordsHelloFoot{link("Not now", on(model, [](Model& m) { m.notNow(); })), {View(setUp).fixedSize()}}),
                           5, change));
  return blocks;
}

std::vector<View> PasswordsFirstSyncCard::blocks(Ctx& ctx) const {
  const Change change = changeOf(ctx);
  const auto& s = model->facts.sync;
  const auto t = PasswordsFirstRunTitles::sync(s.kind);
  auto blocks = PasswordsHelloTitle{t.title, t.lede}.blocks(ctx);
  std::vector<View> rows;
  // Stands in as the row's title when the account is not known. The detail under it then reads
  // "Signed in", so the same words do not appear twice.
  const std::string account = s.account.value_or("Your Halvo account");
  // All four cases show this Mac, though in different places in the list.
  auto thisMac = [&] { return syncRow(Glyph::laptop, s.thisMac, "This Mac", true); };
  switch (s.kind) {
    case SyncCase::on: {
      rows.push_back(syncRow(Glyph::person, account, s.account ? "Your Halvo account" : "Signed in", true));
      rows.push_back(syncRow(Glyph::key, "Your recovery key", "The one you saved when you turned on sync. It opens passwords too.", true));
      rows.push_back(thisMac());
      // At most three devices get a row, in the order the sync gave them.
      for (std::size_t i = 0; i < s.others.size() && i < kDeviceRowsShown; ++i) {
        const auto& d = s.others[i];
        // Anything not taken for a Mac gets the phone glyph, iPads and unrecognised names
        // included.
        rows.push_back(syncRow(d.kind == PasswordsDeviceKind::mac ? Glyph::laptop : Glyph::iphone, d.name,
                               PasswordsFirstRunTitles::deviceDetail(d.approvedOn), true));
      }
      if (s.others.size() > kDeviceRowsShown) {
        // Five other devices give three rows and "And 2 more devices"; four give "And 1 more
        // device"; exactly three give no such row.
        const auto more = static_cast<std::int64_t>(s.others.size() - kDeviceRowsShown);
        rows.push_back(syncRow(Glyph::people, "And " + passwordsFirstRunCardCounted(more, "more device", "more devices"),
                               "Approved for your codes: they get your passwords as well", true));
      }
      break;
    }
    case SyncCase::off:
      rows.push_back(thisMac());
      rows.push_back(syncRow(Glyph::cloudOff, "Sync is off", "Turn it on here or in Settings › Passwords and codes", false,
                             View(button("Turn on sync", false, true, on(model, [](Model& m) { m.turnOnSync(); }))).fixedSize()));
      break;
    // The account comes first here, because signing in is what the user can do.
    case SyncCase::signedOut:
      rows.push_back(syncRow(Glyph::person, account, "Signed out. Sign in and sync picks up where it stopped.", false,
                             View(button("Sign in", false, true, on(model, [](Model& m) { m.signIn(); }))).fixedSize()));
      rows.push_back(thisMac());
      break;
    // syncFact() fills in neither account nor other devices while sync is being set up, so this
    // Mac is all there is to list.
    case SyncCase::settingUp: rows.push_back(thisMac()); break;
  }
  blocks.push_back(boxAt(kRowsBox, ruled(std::move(rows)), 3, change));
  blocks.push_back(stepFoot(model, View(PasswordsHint{PasswordsFirstRunTitles::syncHint(s.kind)}), 4, change));
  return blocks;
}

// Gives two or three rows: where Safari's is missing Chrome's is always there, and the row for
// other browsers closes the list in every case. The order here is the order on the card.
std::vector<std::pair<PasswordsBrowserRow, PasswordsRowSquare>> PasswordsFirstBrowsersCard::rows(const PasswordsFirstRunModel& m) {
  const auto& b = m.browsers.get();
  std::vector<std::pair<PasswordsBrowserRow, PasswordsRowSquare>> rows;
  if (m.showsSafariRow()) rows.push_back({PasswordsBrowserRow::safari(b.safari), {Glyph::safari, Palette::blue, false}});
  if (m.showsChromeRow()) rows.push_back({PasswordsBrowserRow::chrome(b.chrome), {Glyph::globe, Palette::fillStrong, false}});
  rows.push_back({PasswordsBrowserRow::otherBrowsers(m.facts.typingAllowed), {std::nullopt, Palette::fillStrong, true}});
  return rows;
}

std::vector<View> PasswordsFirstBrowsersCard::blocks(Ctx& ctx) const {
  const Change change = changeOf(ctx);
  // Asks the same two questions as rows(), so the title names exactly the browsers that have a row
  // under it.
  const auto t = PasswordsFirstRunTitles::browsers(model->showsSafariRow(), model->showsChromeRow());
  auto blocks = PasswordsHelloTitle{t.title, t.lede}.blocks(ctx);
  std::vector<View> column;
  // The loop keeps the returned list alive until it ends, and nothing uses the list afterwards, so
  // each row can be moved out of it.
  for (auto& [row, square] : rows(*model)) column.push_back(View(PasswordsBrowserRowView{model, std::move(row), square}));
  blocks.push_back(boxAt(kRowsBox, ruled(std::move(column)), 3, change));
  // Skip and Continue lead to the same next step; the skip also logs how each browser stood.
  blocks.push_back(stepFoot(model, link("Skip for now", on(model, [](Model& m) { m.skipBrowsers(); })), 4, change));
  return blocks;
}

std::vector<View> PasswordsFirstAppleAutoFillCard::blocks(Ctx& ctx) const {
  const Change change = changeOf(ctx);
  auto blocks =
      PasswordsHelloTitle{"Turn off Apple's AutoFill", "So only Halvo offers your logins. Your Apple passwords stay where they are."}
          .blocks(ctx);
  // Read at each drawing, so the row's text and control change after a click while the step stays
  // where it is.
  const auto row = PasswordsBrowserRow::appleAutoFill(model->appleAutoFillOpened.get());
  blocks.push_back(boxAt(kRowsBox, View(PasswordsBrowserRowView{model, row, {Glyph::key, Palette::fillStrong, false}}), 3, change));
  blocks.push_back(stepFoot(model, link("Skip for now", on(model, [](Model& m) { m.skipAppleAutoFill(); })), 4, change));
  return blocks;
}

std::vector<View> PasswordsFirstDoneCard::blocks(Ctx& ctx) const {
  const Change change = changeOf(ctx);
  const auto& f = model->facts;
  auto blocks = PasswordsHelloTitle{"Ready", "From now on, Halvo does this by itself."}.blocks(ctx);
  // The wording follows the facts the model was made with. As on the first card, sync still being
  // set up reads as saved on this Mac.
  std::vector<View> rows{
      View(PasswordsKeepRow{Glyph::key, "A page asks you to sign in", "The notch offers your logins. Fill in, and Touch ID does the rest."}),
      View(PasswordsKeepRow{Glyph::wand, "You make a new account",
                            f.sync.kind == SyncCase::on ? "Halvo offers a strong password, then saves and syncs it."
                                                        : "Halvo offers a strong password, then saves it on this Mac."}),
      View(PasswordsKeepRow{Glyph::shieldWarn, "A password turns up in a breach",
                            f.breachCheck ? "Watch tells you, and opens the page where you change it."
                                          : "The breach check is off; Watch still finds weak and reused ones on this Mac."})};
  blocks.push_back(boxAt(kKeepBox, VStack(HAlign::leading, 0, std::move(rows)), 3, change));
  // Import… ends the run just as Done does, recorded as done, but hands over to the import instead
  // of closing.
  View import = HStack(VAlign::center, 12,
                       {View(PasswordsRowSquare{Glyph::importFile, Palette::green, false}),
                        titleOver(f.counts.logins != 0 ? "Bring more passwords in" : "Bring your passwords in",
                                  "From Apple Passwords, 1Password, Bitwarden or a CSV", 1),
                        View(button("Import…", false, true, on(model, [](Model& m) { m.openImport(); }))).fixedSize()});
  blocks.push_back(boxAt(EdgeInsets{12, 14, 12, 12}, std::move(import), 4, change));
  // There is no Back beside Done, in line with the model, whose back() does nothing on this step.
  blocks.push_back(focusIn(View(PasswordsHelloFoot{View(PasswordsHint{"Settings › Passwords and codes changes any of this."}),
                                                   {View(button("Done", true, false, on(model, [](Model& m) { m.finish(); }))).fixedSize()}}),
                           5, change));
  return blocks;
}

View PasswordsFirstRunCard::body(Ctx& ctx) const {
  // Without a model there is nothing to draw, and each card further down uses it unchecked.
  if (!model) return View();
  // Read once, so the blocks and the view's id belong to the same step.
  const PasswordsFirstRunCardStep step = model->step.get();
  std::vector<View> content;
  switch (step) {
    case PasswordsFirstRunCardStep::first: content = PasswordsFirstCard{model}.blocks(ctx); break;
    case PasswordsFirstRunCardStep::sync: content = PasswordsFirstSyncCard{model}.blocks(ctx); break;
    case PasswordsFirstRunCardStep::browsers: content = PasswordsFirstBrowsersCard{model}.blocks(ctx); break;
    case PasswordsFirstRunCardStep::appleAutoFill: content = PasswordsFirstAppleAutoFillCard{model}.blocks(ctx); break;
    case PasswordsFirstRunCardStep::done: content = PasswordsFirstDoneCard{model}.blocks(ctx); break;
  }
  std::weak_ptr<Model> weak = model;
  // The id changes with the step, which makes each step a view of its own to the ui layer rather
  // than one view with new content. That is why the step names have to differ.
  return View(PasswordsHello{model->progressText(), std::move(content)})
      .id(std::string(Model::raw(step)))
      .onAppear([weak] {
        // Recorded when the card appears, not when it is made, so a run that was never on screen
        // does not count as shown. markShown() allows for repeated calls.
        if (auto m = weak.lock()) m->markShown();
      });
}

}  // namespace halvo
