#pragma once
// The desktop's own settings (GSettings schemas and keys such as
// "org.gnome.desktop.interface" "enable-animations"), read by schema and key. A schema
// or key the desktop does not have reads as none.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/DBus.hpp"
#include "platform/Signal.hpp"

namespace halvo::platform {

class DesktopSettings {
 public:
  using Value = std::variant<bool, std::string, std::int64_t, std::vector<std::string>>;
  virtual ~DesktopSettings() = default;
  virtual std::optional<Value> read(std::string_view schema, std::string_view key) const = 0;
  std::optional<bool> boolean(std::string_view schema, std::string_view key) const;
  std::optional<std::string> string(std::string_view schema, std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view schema, std::string_view key) const;
  std::optional<std::vector<std::string>> strings(std::string_view schema, std::string_view key) const;
  // The keys of a schema; none when the schema is not installed.
  virtual std::vector<std::string> keys(std::string_view schema) const = 0;
  // Stores a value of the key's own type (an enum's string among its choices); false,
  // changing nothing, for a schema or key not installed, another type or a value out of
  // range ("not accepted").
  virtual bool write(std::string_view schema, std::string_view key, const Value& value) = 0;
  // (schema, key) of a value that changed, on the main loop, when the backend can tell.
  Signal<const std::string&, const std::string&>& changed() { return changed_; }

 protected:
  Signal<const std::string&, const std::string&> changed_;
};

// GSettings through GIO. Only schemas installed on this machine are read (asking GIO for
// a missing schema would abort the process). Changes are followed only through the
// desktop portal (followPortal); without one a reader has to read again. Tests give a
// folder of compiled schemas and keep the values in memory.
class GioDesktopSettings final : public DesktopSettings {
 public:
  struct Own;
  GioDesktopSettings();
  GioDesktopSettings(const std::string& schemaFolder, bool inMemory);
  ~GioDesktopSettings() override;
  GioDesktopSettings(const GioDesktopSettings&) = delete;
  GioDesktopSettings& operator=(const GioDesktopSettings&) = delete;
  // Announces on changed() each setting the desktop portal on `session` says changed, as
  // (schema, key): its GSettings namespaces as they come, and its appearance's color
  // scheme as the interface schema's "color-scheme". Until the token goes.
  [[nodiscard]] Subscription followPortal(DBus& session);
  std::optional<Value> read(std::string_view schema, std::string_view key) const override;
  std::vector<std::string> keys(std::string_view schema) const override;
  bool write(std::string_view schema, std::string_view key, const Value& value) override;

 private:
  std::unique_ptr<Own> own_;
};

class MemoryDesktopSettings final : public DesktopSettings {
 public:
  std::optional<Value> read(std::string_view schema, std::string_view key) const override;
  std::vector<std::string> keys(std::string_view schema) const override;
  // Takes a value only over one of the same type already set (the key "installed").
  bool write(std::string_view schema, std::string_view key, const Value& value) override;
  bool acceptsWrites = true;
  // Stores the value (none removes it) and announces the change.
  void set(std::string_view schema, std::string_view key, std::optional<Value> value);

 private:
  std::map<std::pair<std::string, std::string>, Value> values_;
};

}  // namespace halvo::platform
