// libFuzzer target: Google Authenticator export payloads (protobuf) and their links.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codes/GoogleMigration.hpp"
#include "platform/crypto/Base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  platform::ByteView bytes(data, size);
  GoogleMigrationAssembler assembler;
  if (auto part = GoogleMigration::decodePayload(bytes)) {
    for (const auto& entry : part->entries)
      if (auto* code = std::get_if<OTPCode>(&entry)) (void)code->code(0.0);
    (void)assembler.add(std::move(*part));
  }
  // The same bytes as the data of a link, and the input itself as link text.
  (void)GoogleMigration::parse("otpauth-migration://offline?data=" + platform::base64Encode(bytes));
  (void)GoogleMigration::parse(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
