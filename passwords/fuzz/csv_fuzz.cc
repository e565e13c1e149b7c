// libFuzzer target: CSV bytes into rows; every row of a header maps without reading past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "passwords/import/PasswordsCSV.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  auto rows = PasswordsCSV::parseData(platform::ByteView(data, size));
  if (!rows) return 0;
  if (rows->empty()) return 0;
  auto header = PasswordsCSV::normalisedHeader(rows->front());
  auto mapping = PasswordsColumnMapping::fromHeader(rows->front());
  for (auto column : {mapping.title, mapping.website, mapping.username, mapping.password}) {
    if (column && static_cast<std::size_t>(*column) >= header.size()) std::abort();
  }
  for (const auto& row : *rows) (void)PasswordsCSV::cell("password", row, header);
  return 0;
}
