#pragma once
// The feedback service's requests, in one place until the service is specified: JSON over
// HTTP at the account service's origin, the account session as bearer. A report, its
// picture, the account's list of reports and a how-found answer; and what each answer
// means for a report.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/AccountServices.hpp"
#include "feedback/FeedbackTypes.hpp"
#include "platform/Http.hpp"

namespace halvo {

struct FeedbackOutboxItem;

struct FeedbackApi {
  static constexpr std::string_view kReportsPath = "/feedback/reports";
  static constexpr std::string_view kHowFoundPath = "/feedback/how-found";
  static constexpr std::size_t kAnswerCapBytes = 256 * 1024;
  static constexpr std::chrono::seconds kRateWaitWhenUnsaid{3600};
  static constexpr std::chrono::seconds kRateWaitLongest{24 * 3600};

  AccountOrigins origins;

  platform::HttpRequest report(const FeedbackOutboxItem& item, const std::string& session) const;
  platform::HttpRequest picture(const FeedbackOutboxItem& item, const std::string& session) const;
  platform::HttpRequest list(const std::string& session) const;
  platform::HttpRequest howFound(const std::string& id, const std::string& answer, const std::optional<std::string>& detail,
                                 const std::string& session) const;

  // What an answer to a report (or its picture) means: received at `now`, or why it waits.
  // `attempt` counts this try.
  static FeedbackOutcome outcome(const platform::HttpResult& answer, FeedbackTime now, int attempt);
  // When a server that did not answer is tried again: 1, 5, 15, then every 60 minutes.
  static std::chrono::minutes retryAfter(int attempt);
  // The account's reports from a list answer's body; none when it is not one.
  static std::optional<std::vector<FeedbackReportRow>> parseList(std::string_view body);
};

}  // namespace halvo
