/*
 * Shows a first-open card until its screen has been answered, and stores that answer as one flag
 * per screen. The gate reads and writes the flag, the card state takes its first visibility from
 * the gate, and the view draws from the state. A button press runs the other way: the state has
 * the gate record the answer first, then tries to open a page if help was asked for. The card
 * hides unless that page could not be opened.
 */
#include "pager/ScreenIntro.hpp"

#include "platform/EnumText.hpp"
#include "platform/Log.hpp"

#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

// These words are also part of the stored answer's key and of the help address, so changing one
// makes earlier answers unreadable and points the link at another page.
std::string_view toString(ScreenIntro intro) { return intro == ScreenIntro::drop ? "drop" : "cloud"; }

std::optional<ScreenIntro> screenIntroFromString(std::string_view text) {
  constexpr ScreenIntro all[] = {ScreenIntro::drop, ScreenIntro::cloud};
  // Matching goes through toString, so both directions share one spelling. A new case must be
  // added to the array above, or its text gives none.
  return platform::enumFromText(text, all, [](ScreenIntro i) { return toString(i); });
}

ScreenIntroTexts texts(ScreenIntro intro) {
  if (intro == ScreenIntro::drop)
    return {"Send files straight to a friend's notch", "Add a friend by their name#tag, then drop a file on their face."};
  return {"Keep files in Halvo Cloud, encrypted on this Mac", "Drop files here to keep them, then get them back on any Mac."};
}

// With no store at all the card shows, since nothing could have recorded an answer.
bool ScreenIntroGate::shouldShow(ScreenIntro intro) const {
  // Anything but a stored true (a wrong type too) reads as unanswered.
  return !defaults || defaults->boolForKey(answeredKey(intro)) != std::optional<bool>(true);
}

std::optional<std::string> ScreenIntroGate::answer(ScreenIntro intro, bool wantsHelp) const {
  const std::string key = answeredKey(intro);
  // Written for both buttons and before any page is opened, so a failed open does not bring the
  // card back next time.
  if (defaults) defaults->set(key, true);
  if (log)
    log("Halvo: the " + std::string(toString(intro)) + " screen's first-open card answered (" +
        (wantsHelp ? "How it works" : "Got it") + "); it is not shown again on this Mac (" + key + ")");
  // An empty result means "Got it", and the card state then has nothing to open.
  return wantsHelp ? std::optional(helpAddress(intro)) : std::nullopt;
}

void ScreenIntroCardState::answer(bool wantsHelp) {
  const auto address = gate.answer(intro, wantsHelp);
  // An empty opener counts as a failed open. "Got it" has no address, so it skips this block and
  // hides the card.
  if (address && !(open && open(*address))) {
    // Answered all the same: the card leaves with Got it, or when the screen is made again.
    unopened.set(*address);
    // shown stays true here, so pressing the link again retries, and a success then hides the
    // card.
    return;
  }
  shown.set(false);
}

std::string ScreenIntroCardState::unopenedSentence(const std::string& address) {
  std::string_view place = address;
  if (auto scheme = place.find("://"); scheme != std::string_view::npos) place.remove_prefix(scheme + 3);
  return "Halvo couldn't open your browser. Read how it works at " + std::string(place) + ".";
}

std::function<bool(const std::string&)> ScreenIntroGate::opener(std::function<bool(const std::string&)> open,
                                                                 std::function<void(const std::string&)> log) {
  // Both functions are moved into the closure, so the returned opener does not depend on the
  // caller's arguments staying alive.
  return [open = std::move(open), log = std::move(log)](const std::string& address) {
    if (open && open(address)) return true;
    const std::string line = "Halvo: could not open " + address + " from the first-open card (no app took the link)";
    if (log)
      log(line);
    else
      platform::Log::line(line);
    return false;
  };
}

View ScreenIntroCard::body(Ctx&) const {
  auto s = state;
  if (!s->shown.get()) return EmptyView();
  const auto t = texts(s->intro);
  HalvoType titleType;
  titleType.size = 12.5;
  titleType.weight = HalvoType::Weight::semibold;
  HalvoType bodyType;
  bodyType.size = 11.5;
  bodyType.ink = Palette::inkSecondary;
  const Color secondary = Palette::inkSecondary;
  View icon = glyphs::view(s->intro == ScreenIntro::drop ? Glyph::paperplane : Glyph::cloud, 15, Font::medium, 15)
                  .foregroundColor(secondary)
                  .frame(15, 15)
                  .frame(20, std::nullopt)
                  .accessibilityHidden();
  std::vector<View> lines{titleType.apply(Text(t.title)), bodyType.apply(Text(t.body))};
  // This third line exists only after a failed open.
  if (auto address = s->unopened.get()) {
    HalvoType warnType = bodyType;
    warnType.ink = Palette::orange;
    lines.push_back(warnType.apply(Text(ScreenIntroCardState::unopenedSentence(*address))).fixedSize(false, true));
  }
  // The unlimited width lets the text take the room left over and pushes both buttons to the
  // trailing end.
  View words = VStack(HAlign::leading, 2, std::move(lines))
                   .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
  View help = View(LinkButton{"How it works", Glyph::upRight, [s] { s->answer(true); }}).help(s->gate.helpAddress(s->intro));
  HalvoButton got;
  got.title = "Got it";
  got.action = [s] { s->answer(false); };
  View gotIt = View(got);
  return HStack(VAlign::center, 10, {icon, words, help, gotIt})
      .padding(EdgeInsets{10, 12, 10, 10})
      .background(Shape::roundedRect(12).fill(Palette::hairline))
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(t.title + ". " + t.body);
}

}  // namespace halvo
