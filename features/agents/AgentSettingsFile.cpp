/*
 * Loads an agent's settings into a JsonObject and writes it back. The read yields one of three
 * states, and the write neither looks at that state nor at what is on disk, so a caller must not
 * write after `invalid`. JSON errors end here as a state or a false result, not as exceptions.
 */
#include "features/agents/AgentSettingsFile.hpp"

#include <sys/stat.h>

#include <system_error>

#include "features/agents/AgentSettingsJson.hpp"
#include "platform/DurableFile.hpp"

namespace halvo {

JsonObject::JsonObject() : impl_(std::make_unique<Impl>()) {}
JsonObject::~JsonObject() = default;
// Copies deeply. Declaring the copy operations leaves the class without a move, so impl_ is never
// null, even after std::move.
JsonObject::JsonObject(const JsonObject& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
JsonObject& JsonObject::operator=(const JsonObject& other) {
  *impl_ = *other.impl_;
  return *this;
}

namespace {

// The file a write lands in: a symlink's final target.
std::filesystem::path writeTarget(const std::filesystem::path& file) {
  // A relative link counts from the folder of the link: /a/s.json pointing to ../b/s.json gives
  // /a/../b/s.json. The 16 hops end a cycle of links.
  std::error_code ec;
  std::filesystem::path p = file;
  for (int i = 0; i < 16 && std::filesystem::is_symlink(p, ec); ++i) {
    auto next = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

}  // namespace

SettingsRead readSettingsFile(const std::filesystem::path& file) {
  SettingsRead out;
  std::error_code sizeError;
  // A failed size query falls through, so that readFile's error decides between missing and
  // invalid.
  if (const auto size = std::filesystem::file_size(file, sizeError); !sizeError && size > settingsFileLimitBytes) {
    out.state = SettingsRead::State::invalid;
    return out;
  }
  auto bytes = platform::readFile(file);
  if (!bytes) {
    out.state = bytes.error() == std::errc::no_such_file_or_directory ? SettingsRead::State::missing
                                                                      : SettingsRead::State::invalid;
    return out;
  }
  auto parsed = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    out.state = SettingsRead::State::invalid;
    return out;
  }
  out.state = SettingsRead::State::object;
  jsonOf(out.object) = std::move(parsed);
  return out;
}

bool writeSettingsFile(const std::filesystem::path& file, const JsonObject& object,
                       const std::optional<std::filesystem::path>& backup) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const auto target = writeTarget(file);
  unsigned mode = 0644;
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // Keeps the permission bits and drops the file type bits.
  if (exists) mode = st.st_mode & 07777;
  if (backup && exists && !std::filesystem::exists(*backup, ec)) {
    if (auto bytes = platform::readFile(target)) (void)platform::writeDurably(*backup, *bytes, mode);
  }
  std::string text;
  // dump throws on a string that is not valid UTF-8; the target has not been touched by then.
  try {
    text = jsonOf(object).dump(2);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  text += "\n";
  auto written = platform::writeDurably(
      target, platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
  if (!written) return false;
  ::chmod(target.c_str(), mode);
  return true;
}

}  // namespace halvo
