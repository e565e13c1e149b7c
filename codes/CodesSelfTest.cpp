/*
 * Writes a test item into the vault on one launch and checks on the next that it still makes the
 * same code; a marker file in the self-test folder carries the item's id and code across. run
 * loads the vault and lets that marker pick the phase: without a readable one it writes, with one
 * it reads back and cleans up. Both phases ask for the code at the same fixed instant, so the two
 * strings can be compared directly. A phase stops at its first failure and returns it as the
 * detail that report puts into words.
 */
#include "codes/CodesSelfTest.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <system_error>

#include "platform/DurableFile.hpp"
#include "platform/Paths.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo::CodesSelfTest {

using Kind = CodesSelfTestVault::Status::Kind;

// Either switch is enough. The variable counts only when it is exactly "1"; unset or "true" falls
// through to the arguments, where one must match whole.
bool isRequested(const std::function<std::optional<std::string>(std::string_view)>& environment,
                 const std::vector<std::string>& arguments) {
  if (environment && environment("HALVO_CODES_SELFTEST") == std::optional<std::string>("1")) return true;
  for (const auto& a : arguments)
    if (a == "--codes-selftest") return true;
  return false;
}

std::filesystem::path folder(const platform::Paths& paths) {
  return paths.applicationSupport() / "CodesSelftest";
}

platform::Clock::WallTime fixedInstant() {
  static const auto instant = platform::Clock::WallTime(std::chrono::seconds(1'791'504'000));
  return instant;
}

std::string Marker::toJson() const { return nlohmann::ordered_json{{"itemId", itemId}, {"code", code}}.dump(); }

std::optional<Marker> Marker::fromJson(std::string_view text) {
  // The last argument turns parse exceptions off: broken text gives a discarded value, which is no
  // object and so ends as no marker below.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("itemId") || !j.contains("code") || !j["itemId"].is_string() ||
      !j["code"].is_string())
    return std::nullopt;
  return Marker{j["itemId"].get<std::string>(), j["code"].get<std::string>()};
}

std::string report(const std::string& detail, Outcome outcome) {
  switch (outcome) {
    case Outcome::phase1Passed:
      return "Halvo Codes selftest: ok (phase 1: vault set up in the data protection keychain, item " + detail +
             " written; relaunch to read it back)";
    case Outcome::phase2Passed:
      return "Halvo Codes selftest: ok (phase 2: keys and item " + detail +
             " read back after a relaunch, the same code; vault removed, keychain services empty)";
    case Outcome::failed:
      return "Halvo Codes selftest: failed (" + detail + ")";
  }
  return "Halvo Codes selftest: failed (" + detail + ")";
}

std::string fingerprint(const platform::Bytes& id) { return shortHashHex(platform::view(id)); }

namespace {

Result fail(std::string detail) { return {std::move(detail), Outcome::failed}; }

void removeFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

Result phase1(CodesSelfTestVault& vault, const std::filesystem::path& folder) {
  // No readable marker, yet the vault isn't empty: it is cleared and loaded again, so that the
  // status checked next is that of the cleared store.
  if (vault.status().kind != Kind::notSetUp) {
    if (!vault.removeFromThisMac()) vault.wipeKeychain();
    removeFolder(folder);
    vault.load(std::string(accountID), std::string(email));
    const auto s = vault.status();
    if (s.kind == Kind::notSignedForKeychain)
      return fail("phase 1: errSecMissingEntitlement -34018, this copy isn't signed for the data protection keychain");
    if (s.kind != Kind::notSetUp) return fail("phase 1: the vault is " + s.description + ", not empty");
  }
  if (auto r = vault.setUp(); !r) return fail("phase 1: " + r.error().sentence());
  if (auto r = vault.finishSetup(); !r) return fail("phase 1: " + r.error().sentence());
  auto id = vault.addTestItem();
  if (!id) return fail("phase 1: " + id.error().sentence());
  // The save has to end within this launch, because the next one reads the item from what was
  // stored.
  vault.waitForSave();
  const auto code = vault.codeAt(*id, fixedInstant());
  if (!code) return fail("phase 1: the item written does not read");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("phase 1: " + ec.message());
  const std::string json = Marker{hexString(platform::view(*id)), *code}.toJson();
  const auto bytes = platform::bytesOf(json);
  // Written last, since this file is what sends the next launch to phase 2: a phase 1 that fails
  // before this point leaves no new marker.
  if (auto w = platform::writeDurably(folder / "selftest-marker.json", platform::view(bytes)); !w)
    return fail("phase 1: " + w.error().message());
  return {fingerprint(*id), Outcome::phase1Passed};
}

Result phase2(CodesSelfTestVault& vault, const std::filesystem::path& folder, const Marker& marker,
              const std::function<std::optional<std::string>()>& leftovers) {
  const auto s = vault.status();
  if (s.kind != Kind::ready) return fail("phase 2: the vault did not read back, " + s.description);
  const auto id = dataFromHex(marker.itemId);
  // A marker id that isn't valid hex ends in the same failure as an item that is gone; past the
  // check below, id is known to be set.
  const auto code = id ? vault.codeAt(*id, fixedInstant()) : std::nullopt;
  if (!code)
    return fail("phase 2: the item did not read back (" + std::to_string(vault.liveItemCount()) + " items)");
  const std::string print = fingerprint(*id);
  if (*code != marker.code) return fail("phase 2: item " + print + " makes a different code after the relaunch");
  if (auto r = vault.removeFromThisMac(); !r) return fail("phase 2: remove refused (" + r.error().sentence() + ")");
  removeFolder(folder);
  // A leftovers function passed in replaces the vault's own count. An empty answer means nothing
  // is left; otherwise its text becomes the failure.
  if (auto left = leftovers ? leftovers() : vault.keychainLeftovers()) return fail("phase 2: " + *left);
  return {print, Outcome::phase2Passed};
}

}  // namespace

Result run(CodesSelfTestVault& vault, const std::filesystem::path& folder,
           const std::function<std::optional<std::string>()>& leftovers) {
  vault.load(std::string(accountID), std::string(email));
  std::optional<Marker> marker;
  if (auto bytes = platform::readFile(folder / "selftest-marker.json"))
    marker = Marker::fromJson(platform::stringOf(platform::view(*bytes)));
  if (!marker) return phase1(vault, folder);
  return phase2(vault, folder, *marker, leftovers);
}


}  // namespace halvo::CodesSelfTest
