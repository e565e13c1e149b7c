#pragma once
// The login offer as the closed notch shows it: the saved logins of the page's site as
// rows, what the offer is doing, how a fill reaches the page, what stops a fill, and
// what the faces send back. Plain values; the notch compares them to see a change.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codes/CodeOfferHue.hpp"
#include "codes/offer/CodeOffer.hpp"

namespace halvo {

struct PasswordsOfferProblem {
  enum class Kind { notEncrypted, lookalike, noPasswordField, touchIDUnavailable, needsAccessibility, focusMoved, copyFailed };
  Kind kind = Kind::noPasswordField;
  std::string https{};      // notEncrypted: the https page to open instead
  std::string savedSite{};  // lookalike
  std::string name{};       // lookalike: the name of the saved site's logins

  static PasswordsOfferProblem of(Kind k) { return {k, {}, {}, {}}; }
  static PasswordsOfferProblem notEncryptedAt(std::string address) { return {Kind::notEncrypted, std::move(address), {}, {}}; }
  static PasswordsOfferProblem lookalikeOf(std::string saved, std::string loginsName) {
    return {Kind::lookalike, {}, std::move(saved), std::move(loginsName)};
  }

  std::string sentence() const;
  std::string fixTitle() const;
  std::string_view logName() const;
  // The first four show as a card in place of the rows; the rest fail one attempt.
  bool hasCard() const;
  // "Your {name} logins are saved for {saved}. This page is at {site}, a different site."
  std::string lookalikeDetail(std::string_view site) const;
  bool operator==(const PasswordsOfferProblem&) const = default;
};

struct PasswordsOffer {
  using Date = std::chrono::system_clock::time_point;

  struct Login {
    std::string id{};
    std::string username{};
    std::string used{};  // made once when the offer is built
    bool hasCode = false;
    bool operator==(const Login&) const = default;
  };

  struct State {
    enum class Kind { code, problem, offering, locked, waiting, filling, filled, copied };
    Kind kind = Kind::offering;
    std::optional<CodeOffer> code{};                 // code
    std::optional<PasswordsOfferProblem> problem{};  // problem
    static State of(Kind k) { return {k, std::nullopt, std::nullopt}; }
    static State failed(PasswordsOfferProblem p) { return {Kind::problem, std::nullopt, std::move(p)}; }
    static State forCode(CodeOffer offer) { return {Kind::code, std::move(offer), std::nullopt}; }
    bool is(Kind k) const { return kind == k; }
    bool isProblem(PasswordsOfferProblem::Kind k) const { return kind == Kind::problem && problem && problem->kind == k; }
    bool operator==(const State&) const = default;
  };

  enum class Route { viaExtension, byTyping };

  std::string site{};
  std::string name{};
  CodeOfferHue hue = CodeOfferHue::blue;
  std::string browser = "Safari";
  std::vector<Login> logins{};
  int selected = 0;
  State state{};
  Route route = Route::viaExtension;
  bool extensionOff = false;
  bool returnFills = false;
  std::optional<Date> arrivedAt{};

  // The selected login, else the first; none without logins.
  const Login* selectedLogin() const;
  // One word for log lines.
  std::string logDescription() const;
  bool operator==(const PasswordsOffer&) const = default;

  // "not used yet", "used today at 9:05", "used yesterday", "used 3 Mar", "used 28 Dec 2024",
  // by the calendar days of the time zone `zone` (an Olson name; empty: the local one).
  static std::string usedLine(std::optional<Date> lastUsed, Date now, std::string_view zone = {});
  static std::string clockText(Date date, std::string_view zone = {});
  static std::string monthName(int month);
  static const std::string& shortDots();  // ten bullets
  static const std::string& longDots();   // twenty
};

std::string_view toString(PasswordsOffer::State::Kind kind);

// What the faces send back to the offer.
struct PasswordsOfferAction {
  enum class Kind { select, pointerOverPeek, fill, copy, dismiss, fix };
  Kind kind = Kind::fill;
  int row = 0;          // select
  bool inside = false;  // pointerOverPeek
  static PasswordsOfferAction select(int index) { return {Kind::select, index, false}; }
  static PasswordsOfferAction pointer(bool in) { return {Kind::pointerOverPeek, 0, in}; }
  static PasswordsOfferAction of(Kind k) { return {k, 0, false}; }
  // "passwords.select", "passwords.fill", ...: the action's word in log lines.
  std::string_view logName() const;
  bool operator==(const PasswordsOfferAction& o) const {
    if (kind != o.kind) return false;
    if (kind == Kind::select) return row == o.row;
    if (kind == Kind::pointerOverPeek) return inside == o.inside;
    return true;
  }
};

}  // namespace halvo
