#pragma once
#include <cstdint>
// Reading and merging an agent's own settings file. The file belongs to the user: it
// is read as a JSON object, changed in memory and written back whole through a
// temporary file beside its target (a symlinked file is written at its target, so the
// link stays), keeping the file's mode. A file that is there but not a JSON object is
// never replaced.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace halvo {

// A parsed JSON object; opaque here so callers need not include the JSON library.
class JsonObject {
 public:
  JsonObject();
  ~JsonObject();
  JsonObject(const JsonObject&);
  JsonObject& operator=(const JsonObject&);
  struct Impl;
  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

struct SettingsRead {
  enum class State { missing, object, invalid };
  State state = State::missing;
  JsonObject object{};  // empty unless state == object
};

// An agent's settings file past this is not read (it is someone else's file: a runaway one
// must not stall the launch or fill memory) and counts as unreadable.
inline constexpr std::uintmax_t settingsFileLimitBytes = 8 * 1024 * 1024;

// The file parsed; `invalid` when it exists but cannot be read, is larger than the limit or
// is not a JSON object.
SettingsRead readSettingsFile(const std::filesystem::path& file);

// Writes the object pretty-printed with sorted keys. When `backup` is given and the
// file exists while the backup does not, the file's bytes are copied there first.
bool writeSettingsFile(const std::filesystem::path& file, const JsonObject& object,
                       const std::optional<std::filesystem::path>& backup = std::nullopt);

}  // namespace halvo
