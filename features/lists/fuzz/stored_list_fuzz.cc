// libFuzzer target: a list file of any bytes is read without crashing, and what it kept
// writes back and reads again whole.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "features/lists/StoredList.hpp"
#include "features/lists/StoredRows.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  static const auto file = std::filesystem::temp_directory_path() / ("stored-list-fuzz-" + std::to_string(::getpid()));
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  nlohmann::json kept = nlohmann::json::array();
  StoredList list(
      file, "fuzz", "row", "the fuzzer",
      [&] { return std::optional<platform::Result<std::string, RowProblem>>(rows::encodeArray(kept)); }, {},
      [](const std::string&) {});
  auto take = [&](const nlohmann::json& e, std::size_t i) -> std::optional<RowProblem> {
    auto id = rows::text(e, i, "id");
    if (!id) return id.error();
    auto at = rows::number(e, i, "addedAt");
    if (!at) return at.error();
    auto flag = rows::boolean(e, i, "isScreenshot");
    if (!flag) return flag.error();
    kept.push_back({{"id", *id}, {"addedAt", *at}, {"isScreenshot", *flag}});
    return std::nullopt;
  };
  (void)list.load(take);
  const auto before = kept.size();
  list.changed(false);
  if (rows::encodeArray(kept)) {
    kept = nlohmann::json::array();
    if (list.load(take).kind != StoredList::Outcome::read || kept.size() != before) __builtin_trap();
  }
  return 0;
}
