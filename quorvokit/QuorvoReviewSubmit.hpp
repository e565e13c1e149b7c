#pragma once
// Sending a review to the vendor's reviews service: POST "<api>/reviews" with the JSON
// body, signed in with the account session when there is one.
#include <chrono>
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
