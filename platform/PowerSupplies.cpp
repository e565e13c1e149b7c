/*
 * Power supplies are read from class/power_supply below sys, one folder for each supply and one
 * text file per attribute. powerSupplyText does the reading for the rest; powerSupplies lists the
 * folders, and systemBattery takes the first that qualifies.
 */
#include "platform/PowerSupplies.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/IntegerText.hpp"

namespace halvo::platform {

std::optional<std::string> powerSupplyText(const std::filesystem::path& supply, std::string_view attribute) {
  std::ifstream in(supply / attribute);
  std::string text;
  // A file that is missing or empty gives none, while a blank first line gives an empty string.
  if (!in || !std::getline(in, text)) return std::nullopt;
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  return text.substr(i);
}

std::optional<std::int64_t> powerSupplyNumber(const std::filesystem::path& supply, std::string_view attribute) {
  const auto text = powerSupplyText(supply, attribute);
  if (!text) return std::nullopt;
  const auto n = readInteger<std::int64_t>(*text);
  if (!n) return std::nullopt;
  return *n;
}

std::vector<PowerSupply> powerSupplies(const std::filesystem::path& sys) {
  std::error_code ec;
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(sys / "class" / "power_supply", ec))
    folders.push_back(entry.path());
  // Directory order is unspecified; sorting by path keeps the list, and so the battery chosen, the
  // same from call to call.
  std::sort(folders.begin(), folders.end());
  std::vector<PowerSupply> out;
  for (auto& folder : folders) {
    PowerSupply s;
    s.type = powerSupplyText(folder, "type").value_or("");
    s.scope = powerSupplyText(folder, "scope").value_or("");
    // Moved last, because both reads above still need the path.
    s.folder = std::move(folder);
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<PowerSupply> systemBattery(const std::filesystem::path& sys) {
  for (auto& supply : powerSupplies(sys))
    if (supply.isSystemBattery()) return std::move(supply);
  return std::nullopt;
}

}  // namespace halvo::platform
