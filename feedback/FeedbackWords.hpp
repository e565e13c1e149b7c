#pragma once
// Every text and format the feedback flow shows: the kinds, a held report's words, a
// listed report's status, times and dates, counts and picture problems. Pure functions;
// the times follow the user's locale unless a test names one.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feedback/FeedbackTypes.hpp"
#include "kit/Glyph.hpp"

namespace halvo {

struct FeedbackWords {
  struct Kind {
    FeedbackKind kind;
    std::string title, hint, subject, body;
    bool operator==(const Kind&) const = default;
  };
  enum class Tone { wait, bad };
  struct Failure {
    std::string title, line, action;
    Tone tone = Tone::wait;
    Glyph glyph = Glyph::info;
    bool operator==(const Failure&) const = default;
  };
  // Where times are written; empty: the user's locale and zone.
  struct Place {
    std::string locale;
    std::string zone;
  };

  static const std::vector<Kind>& kinds();
  static const Kind& kind(FeedbackKind k);
  static std::optional<Failure> failure(const FeedbackWaiting& reason, const std::string& email, const Place& at = {});
  static std::string status(const FeedbackReportRow::Status& status, const Place& at = {});
  static std::string time(FeedbackTime date, const Place& at = {});
  static std::string day(FeedbackTime date, const Place& at = {});
  static std::string when(FeedbackTime date, FeedbackTime now, const Place& at = {});
  static std::string count(long long n);
  static std::pair<std::string, std::string> picture(const FeedbackPictureProblem& problem);
};

// "Notch 3 Mar at 14.07.png" / "Screenshot 14 Jan at 9.05.png", in `zone` (empty: the user's).
std::string feedbackPictureFileName(bool isNotch, FeedbackTime date, std::string_view zone = {});

}  // namespace halvo
