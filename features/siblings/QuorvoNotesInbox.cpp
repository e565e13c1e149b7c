/*
 * Turns a notice's JSON text into a quick note. start() subscribes to the bus and passes each
 * notice with its arrival time to file(), which parses it, drops a quick repeat and adds the rest
 * to the store.
 */
#include "features/siblings/QuorvoNotesInbox.hpp"

#include <nlohmann/json.hpp>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {
// A missing or non-text field reads as empty, so a numeric title beside the body "x" still leaves
// a usable note.
std::string textField(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return std::string(platform::trimmed(it->get_ref<const std::string&>()));
}
}  // namespace

QuorvoNotesInbox::QuorvoNotesInbox(std::shared_ptr<QuickNotesStore> store) : store_(std::move(store)) {}

void QuorvoNotesInbox::start(QuorvoBus& bus, platform::Executor& queue, std::function<double()> now) {
  if (observer_.isActive()) return;
  std::weak_ptr<QuorvoNotesInbox> weak = weak_from_this();
  observer_ = bus.observeNotes(queue, [weak, now = std::move(now)](std::optional<std::string> object) {
    if (auto self = weak.lock()) self->file(object, now ? now() : 0);
  });
}

std::optional<QuorvoNotesInbox::Payload> QuorvoNotesInbox::parsePayload(std::string_view text) {
  // With exceptions turned off, malformed text comes back as a discarded value instead of throwing
  // out of the bus callback.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  Payload p{textField(json, "title"), textField(json, "body")};
  if (p.title.empty() && p.body.empty()) return std::nullopt;
  return p;
}

std::string QuorvoNotesInbox::noteText(const Payload& p) {
  if (!p.title.empty() && !p.body.empty()) return p.title + "\n\n" + p.body;
  return p.title.empty() ? p.body : p.title;
}

std::optional<QuickNotesStore::Note> QuorvoNotesInbox::file(const std::optional<std::string>& object,
                                                            double receivedAt) {
  if (!object || !store_) return std::nullopt;
  const auto payload = parsePayload(*object);
  if (!payload) return std::nullopt;
  // Compares the raw text with the last filed notice only. A dropped repeat does not extend the
  // window: arrivals at 10, 12 and 13.5 s file the first and third.
  if (lastFiled_ && lastFiled_->first == *object && receivedAt - lastFiled_->second < kDedupeWindowSeconds)
    return std::nullopt;
  lastFiled_ = {*object, receivedAt};
  // At the top of the list, remembered as seen, saved a moment later.
  return store_->add(noteText(*payload), std::string(kCategory));
}

}  // namespace halvo
