// libFuzzer target: otpauth:// links, scanned texts and lists of links.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codes/CodesImport.hpp"
#include "codes/OTPAuthURI.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto code = OTPAuthURI::parse(text)) {
    // Whatever was read writes out as a link that reads back as the same generator.
    auto back = OTPAuthURI::parse(OTPAuthURI::link(*code));
    if (!back || back->duplicateKey() != code->duplicateKey() || back->counter != code->counter) std::abort();
    (void)code->code(1767225600.0);
  }
  GoogleMigrationAssembler batch;
  (void)CodesImport::readText(text, OTPOrigin::qrScreen, batch);
  (void)CodesImport::readList(text);
  return 0;
}
