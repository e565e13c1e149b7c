/*
 * Turns launch at login on and off by writing or removing one desktop entry, and reads the state
 * back from that file, with no flag kept in memory. The Exec value ties it together: setEnabled
 * writes what execLine builds, and status compares the file with the same string. Changing how
 * that line is built makes entries written before read as off.
 */
#include "desktop/AutostartLoginItems.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/Bytes.hpp"
#include "platform/DesktopEntries.hpp"
#include "platform/DurableFile.hpp"
#include "platform/Result.hpp"

namespace halvo {

AutostartLoginItems::AutostartLoginItems(std::filesystem::path folder, std::filesystem::path executable,
                                         std::optional<std::filesystem::path> home)
    : folder_(std::move(folder)), executable_(std::move(executable)), home_(std::move(home)) {}

std::filesystem::path AutostartLoginItems::defaultFolder() {
  // A variable that is set but empty counts as unset.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".config" / "autostart";
}

namespace {
// The Exec value of a desktop entry's text, none when it has no Exec line.
std::optional<std::string> autostartExecOf(std::string_view text) {
  // The first Exec line wins. On a last line without a newline `end` is npos, and npos + 1 would
  // wrap to 0 and read the same text forever, so the rest is emptied instead.
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.starts_with("Exec=")) return std::string(line.substr(5));
  }
  return std::nullopt;
}
}  // namespace

std::string AutostartLoginItems::execLine() const {
  const std::string program = platform::execQuoted(executable_.string());
  if (!home_) return program;
  // The whole assignment is quoted as one argument, so a space in the home's path doesn't split
  // it.
  return "env " + platform::execQuoted("HALVO_HOME=" + home_->string()) + " " + program;
}

platform::Result<void, LoginItemError> AutostartLoginItems::setEnabled(bool on) {
  const auto refused = [](std::error_code cause) {
    return std::unexpected(LoginItemError{LoginItemError::Kind::refused, cause});
  };
  std::error_code ec;
  if (!on) {
    // Another home's entry (or one of the user's own) is not this home's to take away.
    if (status() != LaunchAtLogin::on) return {};
    // Removing a file that has vanished since the check sets no error, so it still counts as
    // turned off.
    std::filesystem::remove(entry(), ec);
    if (ec) return refused(ec);
    return {};
  }
  // A folder that already exists is no error here.
  std::filesystem::create_directories(folder_, ec);
  if (ec) return refused(ec);
  const std::string text = "[Desktop Entry]\nType=Application\nName=Halvo\nExec=" + execLine() +
                           "\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n";
  const auto bytes = platform::bytesOf(text);
  if (auto w = platform::writeDurably(entry(), platform::view(bytes)); !w) return refused(w.error());
  return {};
}

LaunchAtLogin AutostartLoginItems::status() const {
  auto text = platform::readFile(entry());
  if (!text) return LaunchAtLogin::off;
  // An entry without an Exec line gives no value, which equals no string, so it reads as off.
  return autostartExecOf(platform::stringOf(*text)) == execLine() ? LaunchAtLogin::on : LaunchAtLogin::off;
}

}  // namespace halvo
