#pragma once
// Files let go on the drop bay's Keep in Cloud tile: refused when the drag holds no file
// or while the account's Cloud is locked (its pane, else its sentence said at once),
// otherwise handed to the store's keep queue, whose failure is said later.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/CloudKeepTile.hpp"

namespace halvo {

class CloudStore;

inline constexpr std::string_view kCloudBayNoFileWords = "Only files can be kept in Cloud";

struct CloudBayDropSeams {
  std::function<void(const std::string&)> toast;  // said at once
  std::function<void(const std::string&)> later;  // said once the drop has landed
  std::function<void(const std::string&)> log;
};

// Whether the tile took the drop.
bool cloudKeepBayDrop(CloudStore& store, const std::vector<std::filesystem::path>& urls, const CloudBayDropSeams& seams);

// The tile's words while the account's Cloud is known; none while the bay draws no tile.
std::optional<CloudKeepTile> cloudBayKeepTile(const CloudStore& store);

}  // namespace halvo
