/*
 * Builds the HTTP request for a review, sends it and translates the answer. submit() chains
 * request(), platform::fetch() and outcome(); submitForCard() then reduces a SubmitError to the
 * one sentence the card shows. ReviewCard::submit() packs all of this into the function that
 * QuorvoReviewCardModel::send() awaits.
 */
#include "quorvokit/QuorvoReviewSubmit.hpp"

#include <nlohmann/json.hpp>

#include "platform/UnicodeText.hpp"

namespace halvo::QuorvoReview {

namespace {
constexpr int kTooManyRequests = 429;
}  // namespace

std::optional<platform::HttpRequest> request(const Draft& draft, QuorvoApp app, std::string_view api,
                                             const std::optional<std::string>& session,
                                             const std::optional<std::string>& email) {
  if (!platform::isAllowedHttpOrigin(api)) return std::nullopt;
  platform::HttpRequest r;
  r.method = "POST";
  r.url = platform::joinUrl(api, "reviews");
  r.timeLimit = submitTimeLimit;
  r.headers.push_back({"Content-Type", "application/json"});
  // An empty session string counts as signed out, so no bare "Bearer " header is sent.
  const bool signedIn = session && !session->empty();
  if (signedIn) r.headers.push_back({"Authorization", "Bearer " + *session});
  // The e-mail goes along only when signed out; with a session the request carries the
  // Authorization header instead.
  r.body = payload(draft, app, signedIn ? std::nullopt : email).json();
  return r;
}

// No answer at all means offline. 429 is tested ahead of the other statuses because it has its own
// sentence; any other status outside 200 to 299 is a refusal. For example, 422 with
// {"error":"bad_name"} becomes refused(422, "bad_name"), which description() words as the name
// problem.
platform::Result<void, SubmitError> outcome(const platform::HttpResult& answer) {
  if (!answer) return std::unexpected(SubmitError::offline(answer.error().sentence()));
  const int status = answer->status;
  if (status == kTooManyRequests) return std::unexpected(SubmitError::tooMany());
  if (status >= 200 && status <= 299) return {};
  std::string code;
  // With exceptions turned off, a body that is not JSON parses to a discarded value. That is no
  // object, so the code stays empty and the general sentence is used.
  const auto body = nlohmann::json::parse(answer->body, nullptr, false);
  if (body.is_object())
    if (const auto it = body.find("error"); it != body.end() && it->is_string()) code = it->get<std::string>();
  return std::unexpected(SubmitError::refused(status, std::move(code)));
}

// The draft and strings are taken by value because they must survive the suspension at fetch().
// `http` is a reference and has to outlive the task.
platform::Task<platform::Result<void, SubmitError>> submit(Draft draft, QuorvoApp app, std::string api,
                                                 std::optional<std::string> session, std::optional<std::string> email,
                                                 platform::Http& http) {
  auto built = request(draft, app, api, session, email);
  // No request is made. The user reads the "could not reach" sentence, while this reason stays in
  // the error.
  if (!built) co_return std::unexpected(SubmitError::offline("the reviews service address is not allowed"));
  auto sending = std::move(*built);
  platform::HttpResult answer = co_await platform::fetch(http, std::move(sending));
  co_return outcome(answer);
}

platform::Task<QuorvoReviewCardModel::SubmitResult> submitForCard(Draft draft, QuorvoApp app, std::string api,
                                                                  std::optional<std::string> session,
                                                                  std::optional<std::string> email,
                                                                  platform::Http& http, QuorvoReviewSite site) {
  platform::Result<void, SubmitError> sent =
      co_await submit(std::move(draft), app, std::move(api), std::move(session), std::move(email), http);
  if (sent) co_return QuorvoReviewCardModel::SubmitResult{};
  // The sentence is filled in for every failure, so the card's genericFailure is not needed with
  // this submit step.
  co_return std::unexpected(QuorvoReviewCardModel::SubmitFailure{sent.error().description(site)});
}

}  // namespace halvo::QuorvoReview

namespace halvo::ReviewCard {

std::string firstName(std::string_view fullName) {
  // Split at any white space a name may carry: an ideographic space between family and given
  // name, a no-break space pasted from a web page.
  const auto words = platform::splitAtWhiteSpace(fullName);
  if (words.empty()) return {};
  std::string word(words.front());
  const std::size_t count = platform::characterCount(word);
  // "J Example" gives an empty name, as "J" is one character; "J. Example" gives "J.".
  if (count < QuorvoReview::nameMinimum || count > QuorvoReview::nameLimit) return {};
  return word;
}

QuorvoReviewCardModel::Submit submit(std::string api, std::function<std::optional<std::string>()> session,
                                     std::function<std::optional<std::string>()> email, platform::Http& http,
                                     QuorvoReviewSite site, QuorvoApp app) {
  // The lambda is no coroutine itself: it copies its captures into submitForCard()'s parameters,
  // so a running task does not depend on the closure, only on `http`. Session and e-mail are
  // looked up on each call, so signing in between two tries takes effect. Either function may be
  // empty, which counts as having none.
  return [api = std::move(api), session = std::move(session), email = std::move(email), &http, site = std::move(site),
          app](QuorvoReview::Draft draft) {
    return QuorvoReview::submitForCard(std::move(draft), app, api, session ? session() : std::nullopt,
                                       email ? email() : std::nullopt, http, site);
  };
}

}  // namespace halvo::ReviewCard
