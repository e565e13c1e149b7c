/*
 * Keeps one identifier in the user defaults and adds it to a feed's parameters unless sharing was
 * turned off. id() makes it on first need, forget() removes it, and isValid checks both what is
 * read back and what a supplied generator makes.
 */
#include "quorvokit/QuorvoInstallID.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/UserDefaults.hpp"

namespace halvo {

namespace {

// Shared by every value of the type whatever store it uses, so that two threads never
// store two different identifiers.
std::mutex& idMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

}  // namespace

QuorvoInstallID::QuorvoInstallID(platform::UserDefaults& defaults, std::function<platform::Uuid()> makeUUID)
    : defaults_(defaults), makeUUID_(std::move(makeUUID)) {}

bool QuorvoInstallID::isSharing() const {
  const auto value = defaults_.object(sharingKey);
  if (!value) return Settings::quorvoShareInstallCount.fallback;
  // A value of another kind reads as the platform's boolean reading of it.
  if (auto b = value->asBool()) return *b;
  if (auto n = value->asNumber()) return *n != 0;
  return false;
}

void QuorvoInstallID::setSharing(bool on) {
  // The choice is stored before the removal, so a later feedParameters() finds sharing off and
  // makes no new identifier.
  defaults_.set(sharingKey, on);
  if (!on) forget();
}

void QuorvoInstallID::forget() {
  std::lock_guard guard(idMutex());
  defaults_.remove(idKey);
}

bool QuorvoInstallID::isValid(std::string_view text) {
  if (text.size() != 36) return false;
  const auto uuid = platform::Uuid::parse(text);
  // Comparing with the parsed value's own text admits a single layout, in either letter case; the
  // default Uuid is refused.
  return uuid && uuid->toString() == upper(text) && *uuid != platform::Uuid{};
}

std::optional<std::string> QuorvoInstallID::storedID() const {
  auto stored = defaults_.stringForKey(idKey);
  if (stored && isValid(*stored)) return stored;
  return std::nullopt;
}

std::string QuorvoInstallID::id() {
  std::lock_guard guard(idMutex());
  if (auto stored = defaults_.stringForKey(idKey); stored && isValid(*stored)) return *stored;
  std::string made = makeUUID_ ? makeUUID_().toString() : std::string();
  // A missing generator, or one that returns an unusable value, falls back to a random identifier.
  // An invalid stored one is overwritten below.
  if (!isValid(made)) made = platform::Uuid::random().toString();
  defaults_.set(idKey, made);
  return made;
}

std::vector<QuorvoInstallID::FeedParameter> QuorvoInstallID::feedParameters() {
  if (defaults_.object(sharingKey) && !isSharing()) {
    // The mutex is not recursive, so this guard must end before id() takes the lock.
    std::lock_guard guard(idMutex());
    if (defaults_.object(idKey)) defaults_.remove(idKey);
    return {};
  }
  return {{{"key", std::string(feedParameterKey)}, {"value", id()}}};
}

std::vector<QuorvoInstallID::FeedParameter> QuorvoInstallID::feedParameters(std::vector<FeedParameter> parameters) {
  // Entries the caller already has under this key are dropped first, so it appears at most once,
  // and not at all when sharing was turned off.
  std::erase_if(parameters, [](const FeedParameter& p) {
    const auto key = p.find("key");
    return key != p.end() && key->second == feedParameterKey;
  });
  auto own = feedParameters();
  parameters.insert(parameters.end(), own.begin(), own.end());
  return parameters;
}

}  // namespace halvo
