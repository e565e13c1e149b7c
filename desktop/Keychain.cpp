/*
 * Turns the store's answers about secrets into text, removals or failures with a status code, and
 * words the log lines for them. The overloads that take a service only report through their
 * result, while the methods that use service_ also log a failure. Reads go through readResultOf
 * and then textOf, whether the answer comes at once or later through a callback. The store is held
 * by reference and must outlive this object.
 */
#include "desktop/Keychain.hpp"

#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

using platform::KeychainStatus;

std::int32_t Keychain::statusCode(KeychainStatus status) { return platform::statusCode(status); }

std::string Keychain::describe(std::int32_t status) { return platform::describeStatusCode(status); }

std::string Keychain::serviceFor(std::string_view bundleIdentifier) {
  return bundleIdentifier == "com.pelk27w.halvo" ? "com.pelk27w.halvo" : "com.pelk27w.halvo.unbundled";
}

// An empty sink is replaced by the platform log, so log_ can be called without a check everywhere
// else.
Keychain::Keychain(platform::KeychainStore& store, std::string service, LineSink log)
    : store_(store), service_(std::move(service)), log_(log ? std::move(log) : LineSink([](const std::string& l) {
                                                      platform::Log::line(l);
                                                    })) {}

namespace {

Keychain::ReadResult readResultOf(const platform::Result<platform::Bytes, KeychainStatus>& r) {
  using Kind = Keychain::ReadResult::Kind;
  if (!r) {
    // A missing item is an ordinary answer, not a failure: it keeps status 0, and textOf logs
    // nothing for it.
    if (r.error() == KeychainStatus::itemNotFound) return {Kind::notFound, {}, 0};
    return {Kind::failed, {}, Keychain::statusCode(r.error())};
  }
  // Bytes that are not UTF-8 become a failure with errDecode, and the text stays empty, so callers
  // never get half-readable data.
  if (!platform::isValidUTF8(platform::stringOf(*r))) return {Kind::failed, {}, Keychain::errDecode};
  return {Kind::value, platform::stringOf(*r), 0};
}

std::optional<std::string> textOf(const Keychain::ReadResult& r, std::string_view account, const Keychain::LineSink& log) {
  if (r.kind == Keychain::ReadResult::Kind::value) return r.text;
  if (r.kind == Keychain::ReadResult::Kind::failed)
    log("Halvo: Keychain read failed for " + std::string(account) + ": " + Keychain::describe(r.status));
  return std::nullopt;
}

}  // namespace

Keychain::ReadResult Keychain::read(std::string_view account, std::string_view service) const {
  return readResultOf(store_.read(service, account));
}

std::optional<std::string> Keychain::readString(std::string_view account) const {
  return textOf(read(account, service_), account, log_);
}

bool Keychain::readStringThen(std::string_view account, std::function<void(std::optional<std::string>)> done) const {
  // The callback holds copies of the sink and the account and not `this`: the string_view may be
  // gone when the answer comes, and so may this object. A failed read calls the sink from
  // whichever thread the store answers on.
  return store_.readThen(service_, account, [log = log_, item = std::string(account), done = std::move(done)](
                                                 platform::Result<platform::Bytes, KeychainStatus> r) {
    done(textOf(readResultOf(r), item, log));
  });
}

Keychain::WriteResult Keychain::write(std::string_view value, std::string_view account,
                                      std::string_view service) const {
  if (value.empty()) {
    const auto s = store_.remove(service, account);
    // Removing what is not there counts as removed, so clearing an account twice gives the same
    // result both times.
    if (s == KeychainStatus::success || s == KeychainStatus::itemNotFound) return {WriteResult::Kind::removed, 0};
    return {WriteResult::Kind::failed, statusCode(s)};
  }
  // The store adds or replaces in one step and keeps the old value on any failure.
  const auto bytes = platform::bytesOf(value);
  const auto s = store_.write(service, account, platform::view(bytes));
  if (s == KeychainStatus::success) return {WriteResult::Kind::stored, 0};
  return {WriteResult::Kind::failed, statusCode(s)};
}

Keychain::WriteResult Keychain::write(std::string_view value, std::string_view account) const {
  auto r = write(value, account, service_);
  if (r.kind == WriteResult::Kind::failed)
    log_("Halvo: Keychain write failed for " + std::string(account) + ": " + describe(r.status) +
         ". The previous value, if any, is kept.");
  return r;
}

// Returns the names that were really deleted in this call. Once all are gone, a later call finds
// no settings and gets itemNotFound, so it returns an empty list and logs nothing.
std::vector<std::string> Keychain::removeRetiredLanguageModelSettings(platform::UserDefaults& defaults) const {
  std::vector<std::string> removed;
  for (std::string_view key : {Settings::retiredLanguageModelOriginKey, Settings::retiredLanguageModelKey}) {
    if (defaults.object(key)) {
      defaults.remove(key);
      removed.emplace_back(key);
    }
  }
  const auto s = store_.remove(service_, "llmKey");
  if (s == KeychainStatus::success) {
    removed.emplace_back("llmKey");
  } else if (s != KeychainStatus::itemNotFound) {
    log_("Halvo: could not delete the retired language-model API key from the Keychain (status " +
         std::to_string(statusCode(s)) + "); trying again next launch");
    if (removed.empty()) return removed;
  }
  if (!removed.empty()) {
    std::string names;
    for (const auto& n : removed) names += (names.empty() ? "" : ", ") + n;
    log_("Halvo: removed the retired language-model settings (" + names + ")");
  }
  return removed;
}

}  // namespace halvo
