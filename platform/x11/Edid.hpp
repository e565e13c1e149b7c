#pragma once
// What a monitor says about itself in its EDID block: maker, product, serial, name.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace halvo::platform::x11 {

struct EdidInfo {
  std::string manufacturer;  // three letters, e.g. "DEL"
  std::uint16_t product = 0;
  std::uint32_t serial = 0;
  std::string serialText;    // the serial-number descriptor, when present
  std::string name;          // the monitor-name descriptor, when present
  bool operator==(const EdidInfo&) const = default;
};

// Needs the 128-byte base block with a valid header and checksum.
std::optional<EdidInfo> parseEdid(ByteView edid);

// The screen's id: from the EDID when it has one (with the output name added when the
// monitor gives no serial, so two identical monitors stay apart), else the output name.
std::string stableScreenId(const std::optional<EdidInfo>& edid, const std::string& outputName);

}  // namespace halvo::platform::x11
