/*
 * Declares the steps behind the actions on kept items: each works on items handed to it, and the
 * coroutines answer with a notice for the screen or with nothing. Server calls, confirming,
 * reloading and logging come in through a bundle of callbacks, so the steps name no client of
 * their own. A notice can carry items along with its sentence, which is how an undo gets what it
 * needs.
 */
#pragma once
// What the Cloud screen does to kept items: move to Recently deleted (with Undo), put
// back, delete for good after confirming, and show this computer's copy.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/ConfirmClient.hpp"
#include "cloud/CloudAPI.hpp"
#include "platform/Task.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

struct CloudShelfItem {
  std::string id;
  std::optional<std::string> name;
  bool isFolder = false;
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  std::string state;
  std::optional<std::int64_t> keptAt;
  std::optional<std::int64_t> trashedAt;
  std::optional<std::int64_t> backUntil;
  std::optional<std::int64_t> freesAt;
  bool operator==(const CloudShelfItem&) const = default;
};
std::string cloudItemFallbackName(const CloudShelfItem& item);

struct CloudScreenNotice {
  std::string sentence;
  // Absent and empty are different values here, and the defaulted comparison tells them apart: a
  // notice with an empty list does not equal one without a list.
  std::optional<std::vector<CloudShelfItem>> undo;
  bool warn = false;
  bool operator==(const CloudScreenNotice&) const = default;
};

// 30 × 24 × 60 × 60 × 1,000 = 2,592,000,000, more than the 2,147,483,647 a signed 32-bit integer
// holds, so sums with it must stay in 64 bits.
inline constexpr std::int64_t kCloudRecentlyDeletedMilliseconds = 2'592'000'000;  // 30 days

struct CloudItemActs {
  using Confirmed = platform::Result<ConfirmToken, ConfirmItsYouError>;
  // Taken by value, so a suspended coroutine has its own copies in its frame. Whatever the
  // callbacks capture by reference must still outlive the task.
  struct Calls {
    // None: Cloud is not started on this computer.
    std::function<platform::Task<std::optional<CloudCallResult<CloudWire::Moved>>>(SyncStoredRequest, std::optional<ConfirmToken>)> send;
    std::function<std::optional<SyncStoredRequest>(std::string, std::vector<std::string>)> trash;
    std::function<std::optional<SyncStoredRequest>(std::string, std::vector<std::string>)> restore;
    // The token is not optional here as it is for `send`: the type leaves no way to call this
    // without one in hand.
    std::function<platform::Task<std::optional<CloudCallResult<CloudWire::Deleted>>>(std::string, ConfirmToken)> deleteNow;
    std::function<platform::Task<Confirmed>(ConfirmAction, std::optional<std::string>)> confirm;
    std::function<platform::Task<void>()> reload;
    std::function<void(const std::string&)> log;
  };

  // What the live confirm asks about: the text given, else the action's own wording.
  static std::string confirmText(ConfirmAction action, const std::optional<std::string>& text) {
    return text ? *text : std::string(phrase(action));
  }

  static platform::Task<std::optional<CloudScreenNotice>> trash(std::vector<CloudShelfItem> items, std::int64_t nowMs,
                                                                std::string timeZone, Calls calls);
  // The defaults come as a plain pointer, so they must outlive the task; the items and callbacks
  // are its own copies.
  static platform::Task<std::optional<CloudScreenNotice>> putBack(std::vector<CloudShelfItem> items, Calls calls,
                                                                  const platform::UserDefaults* defaults);
  static platform::Task<std::optional<CloudScreenNotice>> deleteNow(CloudShelfItem item, std::int64_t nowMs, std::string timeZone,
                                                                    Calls calls, platform::UserDefaults* defaults);
  // Reveals the recorded copy; logs when there is none.
  static void showInFinder(std::string_view itemId, const platform::UserDefaults& defaults,
                           const std::function<void(const std::string&)>& reveal, const std::function<void(const std::string&)>& log);
  static std::string shortIds(const std::vector<CloudShelfItem>& items);
};

inline constexpr std::string_view kCloudNothingChangedSentence =
    "Halvo Cloud isn't answering right now, so nothing changed. Your files are safe; try again in a moment.";
inline constexpr std::string_view kCloudOnHoldNothingChangedSentence =
    "Cloud is on hold for this account after a report, so nothing changed. We've emailed you.";

}  // namespace halvo
