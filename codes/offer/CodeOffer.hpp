#pragma once
// The code offer as the closed notch shows it: one site in one browser, its accounts
// with their codes, where the offer stands; the two sentences made from it; the offer
// settings; and the account last picked per site. Plain values, except the picks.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codes/CodeOfferHue.hpp"
#include "codes/CodeOfferProvider.hpp"
#include "codes/CodesLookup.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

// The key "codes.offer.picks" keeps picks under; the login offer writes there too.
inline constexpr std::string_view kCodeOfferPicksKey = Settings::codeOfferPicksKey;

// The hue of an account: a stored hue's name (any case) when it is one, else a hash of
// the lowercased name (blue for an empty one).
CodeOfferHue codeOfferHueForName(std::string_view name, const std::optional<std::string>& stored);

// The label trimmed of white space, else the issuer trimmed the same way.
std::string displayName(const CodesLookupItem& item);

struct CodeOffer {
  struct Account {
    std::string id{};
    std::string name{};
    std::string account{};
    CodeOfferHue hue = CodeOfferHue::blue;
    std::optional<CodesLookupCode> code{};
    bool operator==(const Account&) const = default;
  };

  struct State {
    enum class Kind { problem, offering, locked, unlocking, filling, filled, copied };
    Kind kind = Kind::offering;
    CodeOfferProblem problem = CodeOfferProblem::noCode;  // problem only
    static State of(Kind k) { return {k, CodeOfferProblem::noCode}; }
    static State failed(CodeOfferProblem p) { return {Kind::problem, p}; }
    bool is(Kind k) const { return kind == k; }
    bool operator==(const State& o) const { return kind == o.kind && (kind != Kind::problem || problem == o.problem); }
  };

  std::string site{};
  std::string browser{};
  std::vector<Account> accounts{};
  State state{};
  bool fills = true;
  bool returnFills = false;
  std::optional<std::chrono::system_clock::time_point> arrivedAt{};
  std::optional<std::string> remembered{};

  // "{account} · {site} in {browser}", without the account part when it is empty.
  std::string caption(const Account& account) const;
  // "Two accounts on {site}. Which one are you signing in with?" (3 and up in digits).
  std::string pickQuestion() const;
  bool operator==(const CodeOffer&) const = default;
};

std::string_view toString(CodeOffer::State::Kind kind);

// The site lowercased, hashed with SHA-256; the first 16 bytes in lowercase hex.
std::string codeOfferPickKey(std::string_view site);

class CodeOfferPicks {
 public:
  explicit CodeOfferPicks(platform::UserDefaults& defaults) : defaults_(defaults) {}
  // The stored dictionary; empty when missing, not a dictionary, or any value not text.
  std::vector<std::pair<std::string, std::string>> storedPicks() const;
  // The stored pick for the site when it is one of the ids.
  std::optional<std::string> pick(std::string_view site, const std::vector<std::string>& among) const;
  void remember(std::string_view site, const std::string& accountID);

 private:
  platform::UserDefaults& defaults_;
};

}  // namespace halvo
