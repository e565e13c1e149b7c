/*
 * Turns reported addresses, focused fields, key presses and vault errors into plain values that
 * the provider acts on. An address is parsed first, and its host and path key then look up the
 * quiet period. The look-alike search runs before the offer decision, which takes its result as
 * input together with login counts and surroundings. Functions keep nothing between calls; only
 * the quiet map, owned by the caller, changes. Two key functions describe the same key set and
 * have to be changed together.
 */
#include "passwords/offer/PasswordsOfferRules.hpp"

#include <algorithm>
#include <memory>

#include "passwords/models/PasswordsSettingsStore.hpp"
#include "passwords/vault/PasswordsSiteMatch.hpp"
#include "platform/PercentDecoding.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {

// Empty pieces are skipped, so ".example.com" gives "example". Text without any non-empty piece,
// such as "" or "..", comes back whole. The `<=` lets the search step past a trailing dot, where
// `substr` at the very end is still valid and yields an empty piece.
std::string firstLabel(std::string_view site) {
  std::size_t i = 0;
  while (i <= site.size()) {
    const auto dot = site.find('.', i);
    const auto piece = site.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i);
    if (!piece.empty()) return std::string(piece);
    if (dot == std::string_view::npos) break;
    i = dot + 1;
  }
  return std::string(site);
}

// Plain substring test with exact case: callers lower the text first, and the words must be
// written in lower case.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::optional<PasswordsPage> PasswordsPage::make(std::string_view text) {
  const auto trimmed = platform::trimmed(text);
  auto address = normalizedSite(trimmed);
  if (!address) return std::nullopt;
  const auto colon = trimmed.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  PasswordsPage page;
  page.url = std::string(trimmed);
  page.address = std::move(*address);
  page.isEncrypted = platform::asciiLowered(trimmed.substr(0, colon)) == "https";
  page.httpsURL = "https" + std::string(trimmed.substr(colon));
  return page;
}

bool PasswordsOfferQuiet::isQuiet(const PasswordsPage& page, Date at) const {
  auto it = until.find(page.key());
  return it != until.end() && it->second > at;
}

// Drops exactly the entries `isQuiet` would already reject at this time, so pruning frees memory
// without changing an answer.
void PasswordsOfferQuiet::prune(Date at) {
  std::erase_if(until, [at](const auto& entry) { return !(entry.second > at); });
}

std::size_t PasswordsLookalike::editDistance(std::string_view a, std::string_view b) {
  const auto x = platform::characterTexts(platform::canonicalForm(a)), y = platform::characterTexts(platform::canonicalForm(b));
  // One row of the distance table is kept instead of all of it. `diagonal` holds the value from
  // the row above and one column left, which the write to `row[j]` would otherwise have lost. Two
  // swapped neighbours cost 2, as two substitutions.
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// Lower scores are closer. With "example.com" saved, "example.net" scores 0 (same label),
// "example-login.com" 1 (a whole piece), "examp1e.com" 2 (one edit) and "exarnple.com" 3 (two
// edits, allowed from seven characters). On a tie the earlier saved login stays.
std::optional<PasswordsLookalike::Match> PasswordsLookalike::match(
    std::string_view site, const std::vector<std::pair<std::string, std::string>>& saved) {
  // Both sides in one normal form, so texts compare as a person reads them.
  const std::string pageSite = platform::canonicalForm(platform::lowercased(site));
  const std::string pageLabel = firstLabel(pageSite);
  const std::size_t pageLength = platform::characterCount(pageLabel);
  std::vector<std::string> pieces;
  {
    std::string current;
    for (char c : pageLabel) {
      if (c == '-' || c == '_') {
        if (!current.empty()) pieces.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    if (!current.empty()) pieces.push_back(current);
  }
  std::optional<Match> best;
  std::size_t bestScore = 0;
  for (const auto& [savedText, name] : saved) {
    const std::string savedSite = platform::canonicalForm(platform::lowercased(savedText));
    // Tested before the length limit, so a short saved site still counts as saved. The loop also
    // never stops early at score 0, because a later entry may be the page's own site and must
    // cancel the match.
    if (savedSite == pageSite) return std::nullopt;  // the page is a saved site
    const std::string savedLabel = firstLabel(savedSite);
    const std::size_t savedLength = platform::characterCount(savedLabel);
    // Very short labels lie within an edit or two of many unrelated names, so they are never
    // compared.
    if (savedLength < 4) continue;
    std::optional<std::size_t> score;
    if (savedLabel == pageLabel) {
      score = 0;
    } else if (std::find(pieces.begin(), pieces.end(), savedLabel) != pieces.end()) {
      // The lengths are unsigned, so the larger comes first; a plain subtraction could wrap to a
      // huge number. A gap above 2 already means more than two edits, so the distance is not
      // worked out.
      score = 1;
    } else if (pageLength >= 5 && (pageLength > savedLength ? pageLength - savedLength : savedLength - pageLength) <= 2) {
      const auto d = editDistance(pageLabel, savedLabel);
      if (d == 1 || (d == 2 && savedLength >= 7)) score = d + 1;
    }
    if (!score) continue;
    if (!best || *score < bestScore) {
      best = Match{savedText, name};
      bestScore = *score;
    }
  }
  return best;
}

// The order sets the outcome: a quiet page ends as `nothing` even during a call, while a page that
// asks waits before its logins are counted. A saved login wins over a look-alike.
PasswordsOfferRules::Decision PasswordsOfferRules::decide(const Input& input) {
  using K = Decision::Kind;
  if (!input.asks) return {K::nothing, "the page asks for no login", {}};
  if (input.quiet) return {K::nothing, "the page is quiet", {}};
  if (input.surroundings.onCall) return {K::waits, "on a call", {}};
  if (input.surroundings.hud) return {K::waits, "while the volume or brightness shows", {}};
  if (input.surroundings.dragging) return {K::waits, "while a file is dragged", {}};
  if (input.page.isEncrypted) {
    if (input.logins >= 1) return {K::offer, {}, {}};
    if (input.lookalike) return {K::lookalike, {}, input.lookalike};
    return {K::nothing, "no login for this site", {}};
  }
  if (input.httpsLogins >= 1 && input.page.httpsURL) return {K::notEncrypted, *input.page.httpsURL, {}};
  return {K::nothing, "the page is not encrypted and has no login", {}};
}

std::string offerSiteName(std::string_view site) { return firstLabel(site); }

bool isLoginField(const CodeFieldEvidence& e) {
  if (!isCodeTextRole(e.role)) return false;
  // A secure field is accepted before the code test, so a masked field counts as a login field
  // even if it also reads as a code field.
  if (e.subrole == "AXSecureTextField") return true;
  const std::string autocomplete = platform::lowercased(e.autocomplete);
  if (autocomplete.find("password") != std::string::npos) return true;
  // Code fields leave here, before the loose words below: a code box labelled "account code" would
  // otherwise match "account".
  if (e.isCodeField()) return false;
  if (containsAny(autocomplete, {"username", "email"})) return true;
  std::string joined = e.identifier + " " + e.placeholder + " " + e.label + " " + e.title;
  for (const auto& c : e.classes) joined += " " + c;
  return containsAny(platform::lowercased(joined), {"email", "e-mail", "username", "user name", "user-name", "user_name", "login",
                                       "log in", "sign in", "signin", "account", "user id", "userid"});
}

bool looksLikeLoginPath(std::string_view rest) {
  // Decoding comes before lowering, so "%4Cogin" becomes "Login" and then matches "login".
  return containsAny(platform::lowercased(platform::percentDecodedOrSame(rest)),
                     {"login", "log-in", "signin", "sign-in", "sign_in", "logon", "/auth"});
}

std::string offerLogTag(std::string_view site) {
  if (site.empty()) return "----";
  return PasswordsSiteMatch::siteHash(site);
}

// "2:10.4.7-3" loses "2:" and "-3" and gives "10.4". The last dash is the cut, since an upstream
// version may contain dashes itself. Empty pieces are not counted.
std::optional<std::string> offerBrowserVersion(std::string_view text) {
  if (const auto colon = text.find(':'); colon != std::string_view::npos) text.remove_prefix(colon + 1);
  if (const auto dash = text.rfind('-'); dash != std::string_view::npos) text = text.substr(0, dash);
  std::string out;
  int pieces = 0;
  for (std::size_t at = 0; at <= text.size() && pieces < 2;) {
    auto dot = text.find('.', at);
    if (dot == std::string_view::npos) dot = text.size();
    if (dot > at) {
      if (pieces++) out += '.';
      out += text.substr(at, dot - at);
    }
    at = dot + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// An empty decision lets the key through to the program in front. Return held down is swallowed
// without an effect, so one press fills once; digits and arrows act on repeats too.
PasswordsOfferKeyRule::Decision PasswordsOfferKeyRule::decide(int keyCode, std::uint64_t flags, bool isRepeat,
                                                            bool isCode, int count, int selected, bool returnFills) {
  if (isCode) count = 1;
  if (flags & modifierMask) return {};
  if (keyCode == returnKey || keyCode == enterKey) {
    if (!returnFills) return {};
    if (isRepeat) return {true, std::nullopt};
    return {true, Effect{Effect::Kind::fill, 0}};
  }
  if (count < 2) return {};
  for (int n = 1; n <= 9; ++n) {
    if (keyCode != topRowDigits[n - 1] && keyCode != keypadDigits[n - 1]) continue;
    if (n > count) return {};
    return {true, Effect{Effect::Kind::select, n - 1}};
  }
  // Selection wraps: with three rows, up from 0 gives 2 and down from 2 gives 0. The second modulo
  // keeps the index in range even for a negative `selected`.
  if (keyCode == upKey) return {true, Effect{Effect::Kind::select, ((selected + count - 1) % count + count) % count}};
  if (keyCode == downKey) return {true, Effect{Effect::Kind::select, ((selected + 1) % count + count) % count}};
  return {};
}

// Mirrors `decide`: a key missing here never reaches the rule through the grab, and an extra one
// is caught for nothing. Three rows with `returnFills` give ten keys: two to fill, six digits, two
// arrows.
std::vector<int> PasswordsOfferKeyRule::claimedKeys(bool isCode, int count, bool returnFills) {
  std::vector<int> keys;
  if (returnFills) keys = {returnKey, enterKey};
  if (isCode) return keys;
  if (count < 2) return keys;
  for (int n = 1; n <= std::min(count, 9); ++n) {
    keys.push_back(topRowDigits[n - 1]);
    keys.push_back(keypadDigits[n - 1]);
  }
  keys.push_back(upKey);
  keys.push_back(downKey);
  return keys;
}

PasswordsOfferPrefs PasswordsOfferPrefs::read(const platform::UserDefaults& defaults) {
  PasswordsOfferPrefs prefs;
  // Logins have no switch of their own here; they follow the codes offer's setting.
  prefs.offers = Settings::read(defaults, Settings::codesOfferEnabled);
  prefs.policy = PasswordsSettingsStore::storedUnlockPolicy(defaults).policy;
  return prefs;
}

PasswordsOfferFailure PasswordsOfferFailure::of(const PasswordsVaultError& error) {
  using K = PasswordsOfferFailure::Kind;
  if (const auto* gate = std::get_if<PasswordsGateError>(&error)) {
    if (gate->kind == PasswordsGateError::Case::cancelled) return {K::cancelled, {}};
    return {K::text, "Touch ID: " + gate->text};
  }
  // `std::get` throws if the error holds anything but a write error at this point, so a new
  // alternative needs its own branch above.
  const auto& write = std::get<PasswordsWriteError>(error);
  if (write.kind == PasswordsWriteError::Case::locked) return {K::locked, {}};
  if (write.kind == PasswordsWriteError::Case::notFound) return {K::gone, {}};
  return {K::text, "PasswordsWriteError"};
}

}  // namespace halvo
