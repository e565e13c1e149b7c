/*
 * Turns an activity into the width its wings need. wingMeasure asks the table first and otherwise
 * switches on the kind, giving a smallest side and the widths of the left and right contents.
 * Words go through measuredTextWidth, which keeps earlier layouts in one cache shared by its
 * callers. wing() then folds the three numbers into a single width, so the wider of the two
 * contents decides.
 */
#include "notch/faces/WingMeasure.hpp"
#include "features/agents/AgentTypes.hpp"
#include "features/agents/Quota.hpp"
#include "features/agents/TeamRules.hpp"
#include "kit/style/StyledText.hpp"

#include "notch/faces/drop/ShelfFaces.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/faces/ActivityWords.hpp"

namespace halvo {

namespace WingType {
namespace {
}  // namespace
// The extern declarations in the header give these constants external linkage; a namespace-level
// const without one would be private to this source file. The widths below hold only while a wing
// draws its words in the style they are measured in.
const HalvoType wingLabel = textStyle(12.5, HalvoType::Weight::semibold);
const HalvoType wingName = textStyle(13, HalvoType::Weight::semibold);
const HalvoType wingNameTabular =
    textStyle(13, HalvoType::Weight::semibold, 1.0, 0, std::nullopt, true);
const HalvoType wingNote = textStyle(12, HalvoType::Weight::medium, 1.0, 0, Palette::inkSecondary);
}  // namespace WingType

namespace {
// Text layouts are the cost of a wing rebuild: keep each measure per text and style.
constexpr std::size_t kMeasureCacheLimit = 512;
}  // namespace

// The key joins the style's hash and the text, so one text in two styles gets two entries. The raw
// layout width is what is stored; rounding and the limit come after the lookup, so callers with
// different limits share an entry. A raw 40.2 gives 42, while 130.5 gives 132 and is cut to 114
// under the default limit.
double measuredTextWidth(std::string_view text, const HalvoType& type, double limit) {
  static std::unordered_map<std::string, double> cache;
  std::string key = std::to_string(type.hash());
  key += '\x1f';
  key += text;
  double width;
  if (auto it = cache.find(key); it != cache.end()) {
    width = it->second;
  } else {
    width = text.empty() ? 0 : type.width(text);
    // A full cache is emptied in one go, which bounds it while texts keep changing; the width just
    // measured is added afterwards and survives.
    if (cache.size() >= kMeasureCacheLimit) cache.clear();
    cache.emplace(std::move(key), width);
  }
  // Written as a negation so that NaN is caught too, as any ordered comparison with NaN is false.
  // Zero and infinity also answer 0, without the extra point.
  if (!(width > 0) || !std::isfinite(width)) return 0;
  return std::min(std::ceil(width) + 1, limit);
}

// The margin is added to the contents but not to the minimum. Volume's {82, 18, 82} gives max(82,
// 82 + 11) = 93, while {96, 0, 0} stays at 96.
double WingMeasure::wing() const { return std::max(minimumSide, std::ceil(std::max(leading, trailing)) + kWingMargin); }

std::string_view agentName(AgentKind agent) {
  switch (agent) {
    case AgentKind::zeruziCode: return "Zeruzi";
    case AgentKind::codex: return "Codex";
    case AgentKind::copilot: return "Copilot";
  }
  return "Zeruzi";
}

namespace ClosedPanes {

WingMeasure wingMeasure(const ActivityContent& content, const ActivityFaceTable& faces) {
  using namespace WingType;
  auto w = [](std::string_view text, const HalvoType& type) { return measuredTextWidth(text, type); };
  using K = ActivityContent::Kind;
  // A row that has no measure function falls through to the switch, just like a kind without a
  // row.
  if (const auto* row = faces.find(content.kind()); row && row->measure) return row->measure(content);
  switch (content.kind()) {
    case K::download: {
      const auto& d = *content.as<ActivityContent::Download>();
      using S = ActivityContent::Download::State;
      // Measured on the word the finished wing draws.
      if (d.state == S::finished) return {96, 20, w("Downloaded", wingLabel) + 25};
      // Taking at least the width of 100% keeps the wing from growing as the figure goes from one
      // digit to three.
      const double hundred = w("100%", wingNameTabular);
      if (d.state == S::paused) return {54, 22, std::max(hundred, w("Paused", wingNameTabular))};
      // A total that is unknown or below 1 can't be divided by, so those downloads are measured on
      // the bytes so far.
      if (d.totalBytes && *d.totalBytes >= 1) {
        const double f = static_cast<double>(d.bytesSoFar) / static_cast<double>(*d.totalBytes);
        return {54, 22, std::max(hundred, w(percentWords(f), wingNameTabular))};
      }
      return {54, 22, std::max(hundred, w(byteCountWords(d.bytesSoFar), wingNameTabular))};
    }
    case K::agentPrompt: {
      const auto& p = *content.as<ActivityContent::AgentPrompt>();
      const auto* questions = p.prompt.questions();
      double minimum = questions ? 98 : 112;
      // Past two waiting prompts the minimum makes room for the rest: 8 points for each digit and
      // for one more character, plus 19. With 5 waiting the rest is 3, so 8 × 2 + 19 = 35 and 112
      // becomes 147; with 12 waiting it is 8 × 3 + 19 = 43.
      if (p.waiting > 2) minimum += 8 * static_cast<double>(std::to_string(p.waiting - 2).size() + 1) + 19;
      double trailing = 100;
      if (questions)
        trailing = questions->size() == 1 ? w("1 question", wingLabel)
                                          : w(std::to_string(questions->size()) + " questions", wingLabel);
      return {minimum, w(agentName(p.prompt.agent), wingName) + 25, trailing};
    }
    case K::agentWorking: {
      // The state label: at least 80 wide; a settled state is a 16-point badge, 6 points, its words.
      const auto& working = *content.as<ActivityContent::AgentWorking>();
      const bool shimmer = working.state.kind == AgentWorking::State::Kind::working;
      const double state = shimmer ? 80 : std::max(80.0, 22 + w(working.state.label(), wingLabel));
      return {92, w(agentName(working.agent), wingName) + 25, state};
    }
    case K::volume:
    case K::brightness: return {82, 18, 82};
    case K::charging: return {64, 26, w("100%", wingNameTabular)};
    case K::screenshot: return {78, 22, w("Shelved", wingLabel)};
    case K::screenRecording: return {72, 9, w("0:00:00", wingNameTabular)};
    case K::device: {
      const auto& d = content.as<ActivityContent::Device>()->device;
      // Each level present takes 16 points with 6 between neighbours: two give 38, three give 60.
      const int n = static_cast<int>(d.left.has_value()) + d.right.has_value() + d.caseLevel.has_value();
      return {116, w(d.name, wingName) + 21, n > 0 ? 16.0 * n + 6.0 * (n - 1) : w("100%", wingName)};
    }
    // The title is capped at 114, so the left content is at most 135 and the wing at most 146.
    case K::meeting: return {116, w(content.as<Meeting>()->title, wingName) + 21, w("In progress", wingLabel)};
    case K::taskDue:
      return {116, w("Due now", wingLabel) + 25, w(content.as<ActivityContent::TaskDue>()->title, wingLabel)};
    case K::timer: return {64, 22, w("0:00:00", wingNameTabular)};
    case K::quorvoRecording: return {124, 9, w("0:00:00", wingNameTabular) + 74};
    case K::parloFiled: return {92, 18, w("Saved to Parlo", wingLabel)};
    case K::parloAutoRecord: return {116, 9, w("REC in 99 s", wingNameTabular) + 37};
    case K::zeruziDone: return {76, 14, std::max(w("Done", wingLabel), w("Plan ready", wingLabel))};
    case K::teamNotice: return {116, 14, w(content.as<TeamNotice>()->text, wingLabel)};
    case K::quota: {
      const auto& q = *content.as<QuotaWarning>();
      return {116, w(displayName(q.source), wingName) + 25, w(q.shortText(), wingLabel)};
    }
    case K::shelf: {
      const auto n = content.as<ActivityContent::Shelf>()->items.size();
      return {70, ShelfStack::frameWidth(n), w(ShelfStack::label(n), wingNote)};
    }
    case K::codeOffer:
    case K::passwordsOffer:
    case K::drop:
    case K::cloud: break;  // their rows measure them
    case K::listening: return {70, 14, w("Listening", wingLabel)};
    case K::reviewNudge: return {150, 14, w("How is Halvo treating you?", wingLabel)};
  }
  // Reached by the kinds that break out of the switch: with no contents to measure, the wing is
  // its 96 minimum.
  return {96, 0, 0};
}

}  // namespace ClosedPanes

}  // namespace halvo
