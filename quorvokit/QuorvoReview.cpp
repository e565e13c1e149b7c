/*
 * Turns a review draft into the JSON body for the reviews service, and the service's refusals into
 * sentences for the user. problem() and payload() both trim through trimmed(), so the text that
 * was counted is the text that is sent. payload() takes any draft, so a caller runs problem()
 * first. SubmitError::description() reuses message() for refusals that name a field, which makes
 * them read like the local checks.
 */
#include "quorvokit/QuorvoReview.hpp"

#include "platform/UnicodeText.hpp"

#include <memory>
#include <nlohmann/json.hpp>

namespace halvo::QuorvoReview {

std::string product(QuorvoApp app) { return std::string(toString(app)) + ".pro"; }

std::string displayName(QuorvoApp app) {
  switch (app) {
    case QuorvoApp::halvo: return "Halvo";
    case QuorvoApp::vidlo: return "Vidlo";
    case QuorvoApp::parlo: return "Parlo";
  }
  return "Halvo";
}

std::string_view message(Problem problem) {
  switch (problem) {
    case Problem::rating: return "Pick a star rating first.";
    case Problem::name: return "Add the name you want shown, two characters or more.";
    case Problem::body: return "Tell us a little more, at least a sentence.";
  }
  return "Pick a star rating first.";
}

std::string trimmed(std::string_view text) { return std::string(platform::trimmed(text)); }

// Fields are checked in the order rating, name, body, and the first failure wins: a draft with
// rating 0 and an empty name gives Problem::rating.
std::optional<Problem> problem(const Draft& draft) {
  if (draft.rating < ratingMinimum || draft.rating > ratingMaximum) return Problem::rating;
  // Counts characters, not bytes: "Zoë" is 3 here but 4 bytes in UTF-8. " A " trims to 1, below
  // nameMinimum.
  const auto name = platform::characterCount(trimmed(draft.name));
  if (name < nameMinimum || name > nameLimit) return Problem::name;
  const auto body = platform::characterCount(trimmed(draft.body));
  if (body < bodyMinimum || body > bodyLimit) return Problem::body;
  return std::nullopt;
}

Payload payload(const Draft& draft, QuorvoApp app, const std::optional<std::string>& email) {
  // Aggregate initialisation goes by position, so these values must follow the declaration order
  // of Payload's members.
  Payload p{trimmed(draft.name), draft.rating, trimmed(draft.body), product(app), "app", std::nullopt};
  if (email) {
    std::string lowered = platform::lowercased(trimmed(*email));
    // An e-mail of nothing but white space stays unset, and json() then leaves the member out.
    if (!lowered.empty()) p.email = std::move(lowered);
  }
  return p;
}

std::string Payload::json() const {
  nlohmann::ordered_json j = {{"name", name}, {"rating", rating}, {"body", body}, {"product", product}, {"source", source}};
  if (email) j["email"] = *email;
  // Text that is not UTF-8 is sent with replacement characters rather than failing.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string SubmitError::description(const QuorvoReviewSite& site) const {
  switch (kind) {
    case Kind::refused:
      if (code == "bad_rating") return std::string(message(Problem::rating));
      if (code == "bad_name") return std::string(message(Problem::name));
      if (code == "bad_body") return std::string(message(Problem::body));
      // Any other code, the empty one included, ends here.
      return "The site did not take it just now. Try again in a minute, or write to " + site.contactEmail + ".";
    case Kind::offline: return "We could not reach " + site.name + ". Check the connection and try again.";
    case Kind::tooMany: return "That is enough reviews for one day from this connection. Try again tomorrow.";
  }
  return {};
}

}  // namespace halvo::QuorvoReview
