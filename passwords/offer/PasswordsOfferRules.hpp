#pragma once
// The login offer's pure rules: the page a browser reports, its quiet period, what else
// is on the notch, whether to offer, look-alike sites, login fields and sign-in paths,
// the keys that drive a hovered offer, the two preferences and the failure kinds.
// Nothing here keeps state or logs; the provider logs the reasons these return.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codes/CodeOfferSite.hpp"
#include "codes/offer/CodeField.hpp"
#include "passwords/vault/PasswordsValues.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

struct PasswordsPage {
  std::string url;
  CodeOfferSite address;
  bool isEncrypted = false;
  std::optional<std::string> httpsURL;
  // The registrable domain of the host; empty for none (an IP address, localhost, a
  // single label), which gets no offer, no carry and no code.
  std::string site() const { return address.registrableDomain.value_or(""); }
  // The page's identity for quiet periods: host, "|", path, query and fragment.
  std::string key() const { return address.host + "|" + address.pathKey; }
  // None unless the text, trimmed, is an http or https address with a host.
  static std::optional<PasswordsPage> make(std::string_view text);
  bool operator==(const PasswordsPage&) const = default;
};

struct PasswordsOfferSurroundings {
  bool onCall = false;    // a meeting under way, or the meeting recorder recording
  bool hud = false;       // the volume or brightness display shows
  bool dragging = false;  // a file is dragged
  bool clear() const { return !onCall && !hud && !dragging; }
  bool operator==(const PasswordsOfferSurroundings&) const = default;
};

struct PasswordsOfferQuiet {
  using Date = std::chrono::system_clock::time_point;
  std::map<std::string, Date> until;
  // Strictly later than `at`: an entry ending now no longer holds.
  bool isQuiet(const PasswordsPage& page, Date at) const;
  void quiet(const PasswordsPage& page, Date through) { until[page.key()] = through; }
  void prune(Date at);
};

namespace PasswordsLookalike {
struct Match {
  std::string site;  // the saved site as given
  std::string name;  // the saved login's name
  bool operator==(const Match&) const = default;
};
// The saved site the page's site resembles without being it; none when the page is a
// saved site. `saved` pairs a login's site with its name, in order.
std::optional<Match> match(std::string_view site, const std::vector<std::pair<std::string, std::string>>& saved);
// Insert, delete and substitute each cost 1, over grapheme clusters.
std::size_t editDistance(std::string_view a, std::string_view b);
}  // namespace PasswordsLookalike

namespace PasswordsOfferRules {
struct Input {
  PasswordsPage page;
  bool asks = false;
  int logins = 0;
  int httpsLogins = 0;
  std::optional<PasswordsLookalike::Match> lookalike;
  bool quiet = false;
  PasswordsOfferSurroundings surroundings;
  bool operator==(const Input&) const = default;
};
struct Decision {
  enum class Kind { lookalike, notEncrypted, waits, nothing, offer };
  Kind kind = Kind::nothing;
  std::string reason{};  // waits, nothing; the https address for notEncrypted
  std::optional<PasswordsLookalike::Match> match{};
  bool operator==(const Decision&) const = default;
};
Decision decide(const Input& input);
}  // namespace PasswordsOfferRules

// The first non-empty "."-piece of a site, else the whole text.
std::string offerSiteName(std::string_view site);
// A field a login can be filled into.
bool isLoginField(const CodeFieldEvidence& evidence);
// The address's path reads like a sign-in page.
bool looksLikeLoginPath(std::string_view rest);
// Four hex digits for a site in log lines; "----" for none.
std::string offerLogTag(std::string_view site);
// A browser's version for log lines: its package's upstream version (no epoch, no Debian
// revision) cut to its first two "."-pieces; none for an empty text.
std::optional<std::string> offerBrowserVersion(std::string_view packageVersion);

namespace PasswordsOfferKeyRule {
// The keys, by their Mac key codes; the X11 grab maps key syms onto these.
inline constexpr int returnKey = 36, enterKey = 76, upKey = 126, downKey = 125;
inline constexpr int topRowDigits[9] = {18, 19, 20, 21, 23, 22, 26, 28, 25};
inline constexpr int keypadDigits[9] = {83, 84, 85, 86, 87, 88, 89, 91, 92};
// Shift, control, option or command held: the rule stands aside.
inline constexpr std::uint64_t modifierMask = 0x1e0000;
inline constexpr std::uint64_t shiftFlag = 0x20000, controlFlag = 0x40000, optionFlag = 0x80000,
                               commandFlag = 0x100000;

struct Effect {
  enum class Kind { select, fill };
  Kind kind = Kind::fill;
  int index = 0;
  bool operator==(const Effect&) const = default;
};
struct Decision {
  bool swallow = false;
  std::optional<Effect> effect;
  bool operator==(const Decision&) const = default;
};
Decision decide(int keyCode, std::uint64_t flags, bool isRepeat, bool isCode, int count, int selected, bool returnFills);
// The keys the rule would take now (with no modifier held), for a grab that must name them.
std::vector<int> claimedKeys(bool isCode, int count, bool returnFills);
}  // namespace PasswordsOfferKeyRule

struct PasswordsOfferPrefs {
  bool offers = true;
  PasswordsUnlockPolicy policy = PasswordsUnlockPolicy::once;
  static PasswordsOfferPrefs read(const platform::UserDefaults& defaults);
  bool operator==(const PasswordsOfferPrefs&) const = default;
};

struct PasswordsOfferFailure {
  enum class Kind { cancelled, locked, gone, touchIDUnavailable, text };
  Kind kind = Kind::cancelled;
  std::string text{};
  static PasswordsOfferFailure of(const PasswordsVaultError& error);
  bool operator==(const PasswordsOfferFailure&) const = default;
};

}  // namespace halvo
