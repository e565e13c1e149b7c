#pragma once
// One read of the Downloads folder: the partial downloads in it with their measures and
// progress, and the finished files of partials followed before that have since left.
// Touches only the file system; the watcher runs it off the main loop.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/downloads/DownloadRecords.hpp"
#include "platform/PropertyList.hpp"
#include "platform/Result.hpp"

namespace halvo::downloads {

// Why the folder could not be listed: the errno of the listing.
struct ListingError {
  int code = 0;
  std::string words() const { return errnoWords(code); }
  bool operator==(const ListingError&) const = default;
};

struct ScanResult {
  std::vector<Partial> partials;                // in listing order
  std::map<std::string, Finished> finished;     // by the known partial's path
  bool operator==(const ScanResult&) const = default;
};

// Lists the folder's direct, visible entries, measures the partial ones and looks for the
// finished file of each known partial that is no longer there.
platform::Result<ScanResult, ListingError> scan(const std::filesystem::path& folder,
                                                const std::vector<std::filesystem::path>& known);
// A file's size and date; a bundle's summed sizes and latest date. None when unreadable.
std::optional<Mark> measure(const std::filesystem::path& url);
// How the walk below a bundle lists one folder: its entries, in the order to walk them, or
// none when it cannot be listed (it vanished mid-walk, or cannot be read).
using FolderListing = std::function<std::optional<std::vector<std::filesystem::path>>(const std::filesystem::path&)>;
// The folder's entries as the file system lists them.
std::optional<std::vector<std::filesystem::path>> listFolder(const std::filesystem::path& folder);
// The measure with the walk's listing given: a folder it cannot list is passed over and the
// rest of the bundle still counts.
std::optional<Mark> measure(const std::filesystem::path& url, const FolderListing& list);
// (bytes so far, total) from a Safari bundle's property list: both numbers, the total above 0.
std::optional<std::pair<std::int64_t, std::int64_t>> safariProgress(const platform::PlistDict& plist);
// The bundle read as a property list, else each ".plist" inside it in listing order.
std::optional<std::pair<std::int64_t, std::int64_t>> safariBundleProgress(const std::filesystem::path& bundle);
// The top-level dictionary of an XML property list (numbers, texts, Booleans; nested
// containers are skipped). None when the text is not one.
std::optional<platform::PlistDict> xmlPlistDictionary(std::string_view text);

}  // namespace halvo::downloads
