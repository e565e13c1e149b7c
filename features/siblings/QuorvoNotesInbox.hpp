#pragma once
// Notes a sibling (Parlo, after a meeting) drops into the quick notes: the notice
// "app.halvo.notes.add" carries a JSON object text with "title" and "body"; it becomes a
// "Meetings" note at the top of the list. The very same text again within 3 s is dropped.
// Any process on the session bus may send one, so whatever is not an object with a text
// title or body is dropped without a word. Loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "features/notes/QuickNotesStore.hpp"
#include "quorvokit/QuorvoBus.hpp"

namespace halvo {

class QuorvoNotesInbox : public std::enable_shared_from_this<QuorvoNotesInbox> {
 public:
  static constexpr double kDedupeWindowSeconds = 3;
  static constexpr std::string_view kCategory = "Meetings";

  struct Payload {
    std::string title{}, body{};  // trimmed; one at least not empty
    bool operator==(const Payload&) const = default;
  };

  explicit QuorvoNotesInbox(std::shared_ptr<QuickNotesStore> store);

  // Hears the notices (once) on `queue`; the clock gives their arrival (seconds since 1970).
  void start(QuorvoBus& bus, platform::Executor& queue, std::function<double()> now);
  // The note filed for the notice's text (none: not a note, or a repeat).
  std::optional<QuickNotesStore::Note> file(const std::optional<std::string>& object, double receivedAt);

  static std::optional<Payload> parsePayload(std::string_view text);
  static std::string noteText(const Payload& payload);

 private:
  std::shared_ptr<QuickNotesStore> store_;
  QuorvoBusObservation observer_;
  std::optional<std::pair<std::string, double>> lastFiled_;
};

}  // namespace halvo
