#include "passwords/models/PasswordsImportScreenModel.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace halvo {

void PasswordsImportScreenModel::takeFile(const std::filesystem::path& file) {
  failed_.reset();
  file_ = file;
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  bytes_ = error ? std::nullopt : std::optional<std::uintmax_t>(size);
  std::string kind = "file";
  if (std::filesystem::is_directory(file, error)) {
    kind = "a folder";
  } else if (auto ext = file.extension().string(); ext.size() > 1) {
    kind = ext.substr(1);
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  if (seams_.log) seams_.log("Halvo Passwords: import file taken (" + kind + ")");
  if (seams_.read) seams_.read(file);
}

void PasswordsImportScreenModel::importDropped() {
  if (running_) {
    if (seams_.log) seams_.log("Halvo Passwords: import file ignored (an import is already running)");
    return;
  }
  file_ = std::filesystem::path("/dropped");
  bytes_.reset();
  failed_ = "macOS gave no file address";
}

}  // namespace halvo
