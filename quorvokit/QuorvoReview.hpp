#pragma once
// Reviews: a short public review (stars, a shown name, a few sentences), its checks, the
// request body and the sentences of the service's refusals. The submission itself is in
// QuorvoReviewSubmit.hpp; when to ask is QuorvoReviewAsk; the card's state is
// QuorvoReviewCardModel.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvokit/QuorvoApp.hpp"

namespace halvo {

// The vendor's web site, as the application's settings name it.
struct QuorvoReviewSite {
  std::string name;          // "halvo.pro"
  std::string contactEmail;  // where people write when the site refuses
};

namespace QuorvoReview {

// Characters are user-perceived characters, counted after trimming white space and line
// breaks at both ends.
inline constexpr std::size_t nameMinimum = 2;
inline constexpr std::size_t nameLimit = 60;
inline constexpr std::size_t bodyMinimum = 10;
inline constexpr std::size_t bodyLimit = 1000;
inline constexpr int ratingMinimum = 1;
inline constexpr int ratingMaximum = 5;

// "<slug>.pro" and "Halvo".
std::string product(QuorvoApp app);
std::string displayName(QuorvoApp app);

struct Draft {
  int rating = 0;  // 0: none picked yet
  std::string name;
  std::string body;
  bool operator==(const Draft&) const = default;
};

// The first field that stops a draft from being sent.
enum class Problem { rating, name, body };
std::string_view message(Problem problem);
std::optional<Problem> problem(const Draft& draft);

// The request body's members; `email` only when given and not blank.
struct Payload {
  std::string name;
  int rating = 0;
  std::string body;
  std::string product;
  std::string source = "app";
  std::optional<std::string> email;
  std::string json() const;
  bool operator==(const Payload&) const = default;
};
// Trims the name and text, trims and lower-cases the e-mail. Does not validate.
Payload payload(const Draft& draft, QuorvoApp app, const std::optional<std::string>& email);

struct SubmitError {
  enum class Kind { refused, offline, tooMany };
  Kind kind = Kind::refused;
  int status = 0;      // refused: the HTTP status
  std::string code;    // refused: the answer's "error" member, or empty
  std::string reason;  // offline: the transport's words (not shown)

  static SubmitError refused(int status, std::string code) { return {Kind::refused, status, std::move(code), {}}; }
  static SubmitError offline(std::string reason) { return {Kind::offline, 0, {}, std::move(reason)}; }
  static SubmitError tooMany() { return {Kind::tooMany, 429, {}, {}}; }

  std::string description(const QuorvoReviewSite& site) const;
  bool operator==(const SubmitError&) const = default;
};

// Trimmed of white space and line breaks at both ends.
std::string trimmed(std::string_view text);

}  // namespace QuorvoReview

}  // namespace halvo
