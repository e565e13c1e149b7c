/*
 * Makes a directory in the constructor and deletes its whole tree in the destructor, so files
 * placed below path() last as long as the object.
 */
#pragma once
// A fresh folder below $HALVO_HOME (or the system temp folder), removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace halvo::platform::testing {

class TempDir {
 public:
  TempDir() {
    const char* home = std::getenv("HALVO_HOME");
    std::filesystem::path base = home && *home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(base);
    // mkdtemp fills in the six X characters in place, so pattern has to be writable.
    std::string pattern = (base / "t-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error_code, remove_all reports filesystem errors there instead of throwing from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace halvo::platform::testing
