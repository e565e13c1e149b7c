#pragma once
// What a file panel answered: the files picked, in the panel's order (none when cancelled),
// and when no panel could show, why (nothing picked then). A panel of one file reads as that
// file alone where the reason is not asked for.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvo::platform {

struct FileChoice {
  std::vector<std::filesystem::path> files;
  std::optional<std::string> whyNotShown;
  FileChoice(std::nullopt_t = std::nullopt) {}
  FileChoice(std::optional<std::filesystem::path> f) {
    if (f) files.push_back(std::move(*f));
  }
  FileChoice(std::filesystem::path f) : files{std::move(f)} {}
  explicit FileChoice(std::vector<std::filesystem::path> picked) : files(std::move(picked)) {}
  static FileChoice notShown(std::string why) {
    FileChoice c;
    c.whyNotShown = std::move(why);
    return c;
  }
  // The first file picked; none when cancelled or when no panel showed.
  std::optional<std::filesystem::path> file() const {
    return files.empty() ? std::nullopt : std::optional<std::filesystem::path>(files.front());
  }
  operator std::optional<std::filesystem::path>() const { return file(); }
  bool operator==(const FileChoice&) const = default;
};

}  // namespace halvo::platform
