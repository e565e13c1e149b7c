// libFuzzer target: Halvo's replies as halvo-autofill reads them. Every reply folds into a
// result; a credential only ever for the login that was asked, a code only of digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "autofill/PasswordsAutoFillClient.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  using Client = PasswordsAutoFillClient;
  auto reply = nlohmann::json::parse(data, data + size, nullptr, false);
  if (reply.is_discarded()) return 0;
  if (!reply.is_object()) reply = nlohmann::json::object();
  const Client::Exchange answer = [&](const nlohmann::json&, int) -> PasswordsBridgeWire::Result<nlohmann::json> {
    return reply;
  };
  (void)Client::list("https://example.com/", answer);
  (void)Client::lockState("https://example.com/", answer);
  const auto fill = Client::fill("https://example.com/", "asked", answer);
  if (fill.kind == Client::FillResult::Case::credential && reply.value("loginID", "") != "asked") std::abort();
  const auto code = Client::code("https://example.com/", "asked", answer);
  if (code.kind == Client::FillResult::Case::code)
    for (char c : code.digits)
      if (c < '0' || c > '9') std::abort();
  return 0;
}
