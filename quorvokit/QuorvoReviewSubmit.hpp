#pragma once
// Sending a review to the vendor's reviews service: POST "<api>/reviews" with the JSON
// body, signed in with the account session when there is one.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Http.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "quorvokit/QuorvoReview.hpp"
#include "quorvokit/QuorvoReviewCardModel.hpp"

namespace halvo::QuorvoReview {

inline constexpr std::chrono::seconds submitTimeLimit{20};

// None when `api` is not an origin this program may talk to (https, or http on loopback).
std::optional<platform::HttpRequest> request(const Draft& draft, QuorvoApp app, std::string_view api,
                                             const std::optional<std::string>& session,
                                             const std::optional<std::string>& email);
// What the service's answer (or its absence) means.
platform::Result<void, SubmitError> outcome(const platform::HttpResult& answer);

platform::Task<platform::Result<void, SubmitError>> submit(Draft draft, QuorvoApp app, std::string api,
                                                 std::optional<std::string> session, std::optional<std::string> email,
                                                 platform::Http& http);

// The card's submit step: submit, with a refusal worded for the site.
platform::Task<QuorvoReviewCardModel::SubmitResult> submitForCard(Draft draft, QuorvoApp app, std::string api,
                                                                  std::optional<std::string> session,
                                                                  std::optional<std::string> email,
                                                                  platform::Http& http, QuorvoReviewSite site);

}  // namespace halvo::QuorvoReview

namespace halvo::ReviewCard {

// The first word of a full name when it has 2 to 60 characters; otherwise empty, so the
// draft starts without a name rather than with a wrong one.
std::string firstName(std::string_view fullName);

// The card's submit action: the draft to the reviews service at `api`, with the session and
// e-mail of whoever is signed in when it is sent.
QuorvoReviewCardModel::Submit submit(std::string api, std::function<std::optional<std::string>()> session,
                                     std::function<std::optional<std::string>()> email, platform::Http& http,
                                     QuorvoReviewSite site, QuorvoApp app = QuorvoApp::halvo);

}  // namespace halvo::ReviewCard
