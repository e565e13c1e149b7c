#pragma once
// What a file panel answered: the file, none when cancelled, and when no panel could show,
// why. It reads as the file alone where the reason is not asked for.
#include <filesystem>
#include <optional>
#include <string>

namespace halvo::platform {

struct FileChoice {
  std::optional<std::filesystem::path> file;
  std::optional<std::string> failed;
  FileChoice(std::nullopt_t = std::nullopt) {}
  FileChoice(std::optional<std::filesystem::path> f) : file(std::move(f)) {}
  FileChoice(std::filesystem::path f) : file(std::move(f)) {}
  static FileChoice notShown(std::string why) {
    FileChoice c;
    c.failed = std::move(why);
    return c;
  }
  operator std::optional<std::filesystem::path>() const { return file; }
};

}  // namespace halvo::platform
