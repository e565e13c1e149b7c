/*
 * Draws a waiting pairing request and passes the user's choices to the prompt. The pane holds no
 * changing state: each build of the body reads busy, problem and current request from the prompt,
 * while the words, browser and age come from the pane's own copy of the request. Button and link
 * actions hold the prompt weakly and do nothing once it is gone. Approval and retry run as tasks
 * through the prompt's start(), while refusal is a direct call.
 */
#include "passwords/bridge/PasswordsPairingPane.hpp"

#include <cmath>

#include "codes/parts/CodesParts.hpp"
#include "codes/screen/CodesAddKit.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "passwords/widget/PasswordsWidgetTexts.hpp"

namespace halvo {

using namespace ui;
using Problem = PasswordsPairingPrompt::Problem;

namespace {

}  // namespace

// Minutes are cut, not rounded: 59 seconds gives 0 and reads as just now, and 119 seconds gives 1
// min ago. A negative difference also falls under 1.
std::string PasswordsPairingPane::ageText(std::chrono::system_clock::time_point at, std::chrono::system_clock::time_point now) {
  const double minutes = std::trunc(std::chrono::duration<double>(now - at).count() / 60);
  if (minutes < 1) return "just now";
  return std::to_string(static_cast<long long>(minutes)) + " min ago";
}

// Uses the same lifetime constant that the pairing checks, so the time shown follows any change to
// it. A request made at 14:03 shows 14:08.
std::string PasswordsPairingPane::expiryText(std::chrono::system_clock::time_point at, const PasswordsCalendar& calendar) {
  const auto until = at + std::chrono::seconds(static_cast<long long>(PasswordsChromiumPairing::requestLifetimeSeconds));
  return "The words work until " + PasswordsWidgetTexts::hourMinute(until, calendar) + ".";
}

// The link title has to fit what resolveProblem() does: an ended request is only dismissed, hence
// OK, while the other two run the approval again.
std::pair<std::string, std::string> PasswordsPairingPane::problemText(Problem problem, PasswordsBrowser browser) {
  switch (problem) {
    case Problem::ended: return {PasswordsPairingPrompt::endedText(browser), "OK"};
    case Problem::notSaved: return {"Halvo could not save the pairing. Nothing was shared.", "Try again"};
    case Problem::touchIDFailed: return {"Touch ID did not work, so nothing was shared.", "Try again"};
  }
  // Reached only for a value outside the enum, as each named problem returns above.
  return {"", ""};
}

View PasswordsPairingWordTiles::body(Ctx& ctx) const {
  // The glass look gets a slightly stronger white fill, 0.075 against 0.07.
  const bool glass = ctx.env(kitenv::lookStyle).kind == LookStyle::Kind::glass;
  const Shape tile = Shape::roundedRect(14);
  std::vector<View> cells;
  // Collects the words with single spaces between them. The tiles are hidden from accessibility
  // below, so this label is all that a screen reader gets.
  std::string spoken;
  for (const auto& word : words) {
    cells.push_back(styledText(word, textStyle(23, HalvoType::Weight::semibold, 1.0, -0.01))
                        .foregroundColor(Palette::ink)
                        .lineLimit(1)
                        .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(54))
                        .background(View(tile.fill(PaletteColor{1, 1, 1, glass ? 0.075 : 0.07}))
                                        .overlay(tile.strokeBorder(Palette::fillSoft, 1.5))));
    if (!spoken.empty()) spoken += ' ';
    spoken += word;
  }
  return Grid(2, 8, 8, std::move(cells))
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(spoken);
}

View PasswordsPairingPane::body(Ctx&) const {
  // Without a prompt there is nothing to act on, so the pane is empty; the code below uses the
  // pointer unchecked.
  if (!prompt) return View();
  const bool busy = prompt->busy();
  const auto problem = prompt->problem();
  const auto& current = prompt->request();
  // The actions outlive this call inside the view. A strong pointer in them would keep the prompt
  // alive for as long as the view exists.
  std::weak_ptr<PasswordsPairingPrompt> weak = prompt;

  View badge = passwordsGlyph(Glyph::shieldKey, 9.8, Font::medium, 14)
                   .foregroundColor(Palette::ink)
                   .frame(22, 22)
                   .background(Shape::roundedRect(7).fill(Palette::fill));
  std::vector<View> left{std::move(badge), styledText("Request", HalvoType::rowTitle).foregroundColor(Palette::ink)};
  // The age is worked out when the body is built, from the prompt's clock and not the system's.
  std::vector<View> right{styledText(ageText(request.at, prompt->now()), HalvoType::detail)
                              .lineLimit(1)};

  std::vector<View> column{
      VStack(HAlign::leading, 4,
             {styledText(PasswordsPairingPrompt::headline(request.browser), textStyle(15, HalvoType::Weight::semibold, 1.25))
                  .foregroundColor(Palette::ink)
                  .fixedSize(false, true),
              styledText(PasswordsPairingPrompt::instruction(request.browser), textStyle(12.5, HalvoType::Weight::regular, 1.35))
                  .foregroundColor(Palette::inkSecondary)
                  .fixedSize(false, true)}),
      View(PasswordsPairingWordTiles{request.words})};
  // The row is added between the words and the buttons only while a problem stands, and goes away
  // on the next build after it is cleared.
  if (problem) {
    const auto [sentence, linkTitle] = problemText(*problem, request.browser);
    CodesLink link;
    link.title = linkTitle;
    link.action = [weak] {
      if (auto p = weak.lock()) p->start(p->resolveProblem());
    };
    column.push_back(HStack(VAlign::top, 7,
                            {passwordsGlyph(Glyph::warning, 9.8, Font::medium, 14).padding(EdgeInsets{1, 0, 0, 0}),
                             styledText(sentence, textStyle(12.5, HalvoType::Weight::medium, 1.35))
                                 .fixedSize(false, true)
                                 .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                             View(link)})
                         .foregroundColor(Palette::salmon)
                         .accessibilityElement(AccessibilityChildren::combine));
  }
  HalvoButton notMe;
  notMe.title = "Not me";
  notMe.kind = HalvoButton::Kind::secondary();
  // A press while the unlock panel is up has no effect, because turnDown() returns early when
  // busy.
  notMe.action = [weak] {
    if (auto p = weak.lock()) p->turnDown();
  };
  HalvoButton approve;
  approve.title = "Approve";
  approve.kind = HalvoButton::Kind::primary();
  approve.glyph = Glyph::touchID;
  approve.glyphSize = 15;
  // Busy lasts from the start of the unlock until its answer has been handled.
  approve.isBusy = busy;
  approve.action = [weak] {
    if (auto p = weak.lock()) p->start(p->approve());
  };
  std::optional<std::string> hint;
  // Read from the prompt, not from the pane's copy, so the expiry line disappears once the prompt
  // has closed its request.
  if (current) hint = expiryText(current->at, calendar);
  column.push_back(codesPaneFoot(hint, {View(notMe), View(approve)}));

  return VStack(HAlign::leading, 0,
                {View(CodesPeekBand{std::move(left), std::move(right)}),
                 VStack(HAlign::leading, 12, std::move(column))
                     .padding(EdgeInsets{2, 18, 16, 18})
                     .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()));
}

}  // namespace halvo
