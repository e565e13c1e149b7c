// libFuzzer target: a notes notice's text from any process on the session bus; a payload
// that reads is trimmed, not both empty, and makes a note text that holds what it read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/siblings/QuorvoNotesInbox.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto payload = QuorvoNotesInbox::parsePayload(text);
  if (!payload) return 0;
  if (payload->title.empty() && payload->body.empty()) __builtin_trap();
  for (const auto* field : {&payload->title, &payload->body})
    if (!field->empty() && (field->front() == ' ' || field->back() == ' ' || field->back() == '\n')) __builtin_trap();
  const auto note = QuorvoNotesInbox::noteText(*payload);
  if (note.find(payload->title) == std::string::npos || note.find(payload->body) == std::string::npos) __builtin_trap();
  return 0;
}
