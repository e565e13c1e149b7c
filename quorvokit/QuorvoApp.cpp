/*
 * Maps apps and control verbs to their fixed words, and a recorder's state to beacon text and
 * back. The words from toString() feed the reverse lookups and the names built for each app, so
 * changing one changes what other processes must listen for. wirePayload(), parse() and
 * shouldPost() share one text format and have to change together.
 */
#include "quorvokit/QuorvoApp.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/EnumText.hpp"

namespace halvo {

namespace {

// The largest beacon number read, in seconds.
constexpr double kBeaconNumberLimit = 1e12;

// Plain decimal: an optional sign, digits, an optional point and digits. No exponent,
// no "inf" or "nan", no spaces.
std::optional<double> decimalNumber(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digitCount = 0;
  bool point = false;
  // Checked by hand first, because from_chars would also take "1e5", "inf" and "nan".
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digitCount;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  // Refuses the empty text, a lone sign and a lone point; past here the text has a first character
  // to look at.
  if (digitCount == 0) return std::nullopt;
  std::string_view number = text;
  // from_chars reads a leading minus but not a plus.
  if (number.front() == '+') number.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::int64_t wholeSeconds(double value) {
  if (std::isnan(value)) return 0;
  // The literal rounds to 2^63 as a double, the first value too large for the result. Both limits
  // are tested because casting an out-of-range double is undefined.
  if (value >= 9.223372036854775807e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.223372036854775808e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(value));
}

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto space = text.find(' ', at);
    const auto end = space == std::string_view::npos ? text.size() : space;
    // Runs of spaces make no empty pieces, so " rolling  5 " still yields two. Only the space
    // character separates; a tab stays inside its piece.
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace

std::string_view toString(QuorvoApp app) {
  switch (app) {
    case QuorvoApp::halvo: return "halvo";
    case QuorvoApp::vidlo: return "vidlo";
    case QuorvoApp::parlo: return "parlo";
  }
  return "halvo";
}

std::string_view toString(ControlVerb verb) {
  switch (verb) {
    case ControlVerb::cut: return "cut";
    case ControlVerb::pause: return "pause";
    case ControlVerb::resume: return "resume";
    case ControlVerb::mark: return "mark";
    case ControlVerb::retake: return "retake";
    case ControlVerb::record: return "record";
    case ControlVerb::stop: return "stop";
  }
  return "stop";
}

// Uses the same words as toString(), so the two directions cannot drift apart. A new verb must
// also join allControlVerbs to be found.
std::optional<ControlVerb> controlVerbFromString(std::string_view raw) {
  return platform::enumFromText(raw, allControlVerbs, [](ControlVerb v) { return toString(v); });
}

std::optional<QuorvoApp> quorvoAppFromString(std::string_view raw) {
  return platform::enumFromText(raw, allQuorvoApps, [](QuorvoApp a) { return toString(a); });
}

std::string bundleID(QuorvoApp app) { return "com.pelk27w." + std::string(toString(app)); }
std::string beaconName(QuorvoApp app) { return "app." + std::string(toString(app)) + ".recording"; }
std::string controlName(QuorvoApp app) { return "app." + std::string(toString(app)) + ".control"; }
std::string filedName(QuorvoApp app) { return "app." + std::string(toString(app)) + ".filed"; }

// sendControl() sends whatever verb it is given, so a caller that wants only answered verbs asks
// here first.
std::vector<ControlVerb> supportedControlVerbs(QuorvoApp app) {
  switch (app) {
    case QuorvoApp::halvo: return {};
    case QuorvoApp::vidlo: return {ControlVerb::cut, ControlVerb::pause, ControlVerb::mark, ControlVerb::retake};
    case QuorvoApp::parlo: return {ControlVerb::record, ControlVerb::stop, ControlVerb::pause, ControlVerb::resume};
  }
  return {};
}

BeaconState BeaconState::rolling(std::chrono::system_clock::time_point since) {
  return rollingSinceEpoch(std::chrono::duration<double>(since.time_since_epoch()).count());
}

// Fractions are lost on the wire: 12.9 elapsed seconds become "paused 12", which parse() reads as
// 12.
std::string BeaconState::wirePayload() const {
  switch (kind) {
    case Kind::rolling: return "rolling " + std::to_string(wholeSeconds(seconds));
    case Kind::paused: return "paused " + std::to_string(wholeSeconds(seconds));
    case Kind::idle: return "idle";
  }
  return "idle";
}

BeaconState BeaconState::parse(std::string_view text) {
  const auto parts = pieces(text);
  // "idle" itself is a single piece and ends here, as does text with a third piece.
  if (parts.size() != 2) return idle();
  const auto number = decimalNumber(parts[1]);
  if (!number || std::fabs(*number) > kBeaconNumberLimit) return idle();
  if (parts[0] == "rolling") return rollingSinceEpoch(*number);
  // A negative pause reads as idle, while a negative rolling start is kept, since it names an
  // instant before 1970.
  if (parts[0] == "paused" && *number >= 0) return paused(*number);
  return idle();
}

// After "rolling 100", "rolling 101" is not posted but "rolling 102" is. A change of state, or of
// the paused seconds, is posted.
bool BeaconState::shouldPost(std::string_view next, std::string_view previous) {
  if (next == previous) return false;
  constexpr std::string_view rollingPrefix = "rolling ";
  if (!next.starts_with(rollingPrefix) || !previous.starts_with(rollingPrefix)) return true;
  const auto a = decimalNumber(next.substr(rollingPrefix.size()));
  const auto b = decimalNumber(previous.substr(rollingPrefix.size()));
  // When a number cannot be read the payload is posted, so a change is not held back by mistake.
  if (!a || !b) return true;
  return std::fabs(*a - *b) > 1.0;
}

}  // namespace halvo
