// libFuzzer target: one request object from any peer through the envelope and the router
// over an in-memory vault. Every answer is an object with "type" or "error", and no answer
// to a request for another site's login holds its password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "passwords/bridge/PasswordsBridgeRouter.hpp"
#include "passwords/vault/FakePasswordsVault.hpp"
#include "platform/RunLoop.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  if (size < 1) return 0;
  auto request = nlohmann::json::parse(data + 1, data + size, nullptr, false);
  if (request.is_discarded()) return 0;
  static platform::ManualClock clock;
  static platform::RunLoop loop{clock};
  auto vault = std::make_shared<FakePasswordsVault>(FakePasswordsVault::Contents{}, [] { return clock.wallNow(); });
  PasswordsLoginDraft d;
  d.title = "Other";
  d.websites = {"https://other.test"};
  // g++ 12 at -O3 takes a short string's replace for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  d.username = "u";
#pragma GCC diagnostic pop
  d.password = "the-other-password";
  platform::spawn(loop, vault->save(d), [](auto) {});
  loop.runUntilIdle();
  auto pairing = std::make_shared<PasswordsChromiumPairing>(
      std::make_shared<PasswordsChromiumPairing::MemoryPairs>(), [] { return clock.wallNow(); },
      [] { return platform::Bytes(16, 3); }, nullptr);
  PasswordsBridgeRouter router({pairing, [] { return clock.wallNow(); }, "1", {"abcdefghijklmnopabcdefghijklmnop"}, nullptr});
  PasswordsBridgeRouter::Services s;
  s.reader = vault;
  s.writer = vault;
  s.gate = vault;
  router.setServices(s);
  const PasswordsBridgePeer peers[] = {
      {PasswordsBridgePeer::Client::autofill, std::nullopt, std::nullopt},
      {PasswordsBridgePeer::Client::safari, PasswordsBrowser::safari, "17"},
      {PasswordsBridgePeer::Client::chromium, PasswordsBrowser::chrome, "131"},
      {PasswordsBridgePeer::Client::chromium, std::nullopt, std::nullopt},
  };
  std::optional<nlohmann::json> answer;
  platform::spawn(loop, router.route(request, peers[data[0] % 4]), [&](nlohmann::json a) { answer = std::move(a); });
  loop.runUntilIdle();
  if (!answer || !answer->is_object()) std::abort();
  if (!answer->contains("type") && !answer->contains("error")) std::abort();
  const std::string url = request.is_object() && request.contains("url") && request["url"].is_string()
                              ? request["url"].get<std::string>()
                              : "";
  // A request may carry the text itself (in its address or title) and hear it echoed back.
  const bool asked = request.dump().find("the-other-password") != std::string::npos;
  if (!asked && answer->dump().find("the-other-password") != std::string::npos && url.find("other.test") == std::string::npos)
    std::abort();
  return 0;
}
