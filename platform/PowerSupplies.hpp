#pragma once
// The power supplies the kernel lists under <sys>/class/power_supply, read in one place.
// A battery there is the machine's own unless its scope says "Device": a mouse's or a
// headset's battery is listed beside the laptop's, and is never taken for it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::platform {

struct PowerSupply {
  std::filesystem::path folder;  // …/class/power_supply/BAT0
  std::string type;              // "Battery", "Mains", "USB"…
  std::string scope;             // "System", "Device" or empty (the kernel writes none)

  bool isSystemBattery() const { return type == "Battery" && scope != "Device"; }
  bool isMains() const { return type == "Mains"; }
  bool operator==(const PowerSupply&) const = default;
};

// Every supply under <sys>/class/power_supply, in the order of their folders' names; none
// when the folder is missing.
std::vector<PowerSupply> powerSupplies(const std::filesystem::path& sys);
// The first of them that is the machine's own battery.
std::optional<PowerSupply> systemBattery(const std::filesystem::path& sys);

// An attribute's first line with the blanks around it cut; none when the file is missing.
std::optional<std::string> powerSupplyText(const std::filesystem::path& supply, std::string_view attribute);
// An attribute that is one whole number; none otherwise.
std::optional<std::int64_t> powerSupplyNumber(const std::filesystem::path& supply, std::string_view attribute);

}  // namespace halvo::platform
