#pragma once
// The import screen's model as the passwords page hands files to it: whether its run is
// still writing, a chosen or dropped file, and a drop that came without a file. The
// screen that draws it is not here yet; what a file turns into is the importer's.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvo {

class PasswordsImportScreenModel {
 public:
  struct Seams {
    // Starts reading the file as an export; none: the file is only noted.
    std::function<void(const std::filesystem::path&)> read;
    std::function<void(const std::string&)> log;
  };
  explicit PasswordsImportScreenModel(Seams seams) : seams_(std::move(seams)) {}

  // True while the import is busy or its run still writes rows into the vault.
  bool isRunning() const { return running_; }
  void setRunning(bool running) { running_ = running; }

  // Clears the previous outcome, notes the file's size and kind, and starts reading it.
  void takeFile(const std::filesystem::path& file);
  // A drop without a file address: shown as the failed file "/dropped".
  void importDropped();

  // What the screen shows of its last file.
  std::optional<std::filesystem::path> file() const { return file_; }
  std::optional<std::uintmax_t> fileBytes() const { return bytes_; }
  std::optional<std::string> failedReason() const { return failed_; }

 private:
  Seams seams_;
  bool running_ = false;
  std::optional<std::filesystem::path> file_;
  std::optional<std::uintmax_t> bytes_;
  std::optional<std::string> failed_;
};

}  // namespace halvo
