#pragma once
// The Keep in Cloud tile, the words while a drag hovers it, and the pane (or failure)
// for a drop the account cannot take now (on hold or read-only).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cloud/CloudActivity.hpp"
#include "cloud/CloudWire.hpp"

namespace halvo {

struct CloudKeepTile {
  bool locked = false;
  bool warn = false;
  std::string sub;
  bool operator==(const CloudKeepTile&) const = default;
};

CloudKeepTile cloudStateWords(const CloudWire::Me& me);
// (title, detail)
std::pair<std::string, std::string> keepTargetWords(const CloudWire::Me& me, std::optional<std::int64_t> droppedBytes);
CloudLockedDrop cloudLockedDrop(const CloudWire::Me& me, const std::optional<std::string>& droppedName);
CloudFailure lockedFailure(const CloudWire::Me& me, const std::optional<std::string>& droppedName);

// The account's storage allowance: what it may keep, one file's limit, a link's longest
// life and the monthly reading.
struct CloudEntitlement {
  std::int64_t v = 0;
  std::int64_t quotaBytes = 0;
  std::int64_t fileMaxBytes = 0;
  std::int64_t linkDaysMax = 0;
  std::int64_t readBytesMonth = 0;
  bool operator==(const CloudEntitlement&) const = default;
  static std::optional<CloudEntitlement> decode(std::string_view json);
  std::string encoded() const;
};

}  // namespace halvo
