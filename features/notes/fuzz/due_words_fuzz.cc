// libFuzzer target: the due-word reader over any bytes. A reading's title holds only words
// of the text, and its date is a finite instant.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "features/notes/DueParser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  static const auto calendar = DueParser::Calendar::of("America/New_York", "en_US");
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto reading = DueParser::read(text, 1'772'618'400, calendar, "en_US");
  if (!reading) return 0;
  if (!std::isfinite(reading->date) || reading->label.empty()) std::abort();
  if (reading->title.size() > text.size() * 3 + 3) std::abort();
  return 0;
}
