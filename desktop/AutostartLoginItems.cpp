#include "desktop/AutostartLoginItems.hpp"

#include <cstdlib>
#include <system_error>

#include "platform/DurableFile.hpp"
#include "platform/Paths.hpp"
#include "platform/Result.hpp"

namespace halvo {

AutostartLoginItems::AutostartLoginItems(std::filesystem::path folder, std::filesystem::path executable)
    : folder_(std::move(folder)), executable_(std::move(executable)) {}

std::filesystem::path AutostartLoginItems::defaultFolder() {
  if (auto home = platform::Paths::halvoHome(); home && !home->empty()) return *home / "autostart";
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".config" / "autostart";
}

namespace {
// Exec lines quote arguments with double quotes and escape ", `, $ and \ inside them.
std::string quoted(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

platform::Result<void, LoginItemError> AutostartLoginItems::setEnabled(bool on) {
  const auto refused = [](std::error_code cause) {
    return std::unexpected(LoginItemError{LoginItemError::Kind::refused, cause});
  };
  std::error_code ec;
  if (!on) {
    std::filesystem::remove(entry(), ec);
    if (ec) return refused(ec);
    return {};
  }
  std::filesystem::create_directories(folder_, ec);
  if (ec) return refused(ec);
  const std::string text = "[Desktop Entry]\nType=Application\nName=Halvo\nExec=" + quoted(executable_.string()) +
                           "\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n";
  const auto bytes = platform::bytesOf(text);
  if (auto w = platform::writeDurably(entry(), platform::view(bytes)); !w) return refused(w.error());
  return {};
}

LaunchAtLogin AutostartLoginItems::status() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(entry(), ec) ? LaunchAtLogin::on : LaunchAtLogin::off;
}

}  // namespace halvo
