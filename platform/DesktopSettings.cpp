/*
 * Reads and writes desktop settings by schema and key, through GIO's GSettings or from a map in
 * memory. The typed getters go through the virtual read and keep the value only when the variant
 * holds their type. On the GIO side, read and write look the schema up in the source that Own
 * supplies, check that the key exists, and only then create a GSettings object for that one call.
 * Changes go out through changed_, fed by the portal subscription or by the in-memory set; the
 * signal carries no value, so a listener has to read again.
 */
#include "platform/DesktopSettings.hpp"

#include <gio/gio.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

namespace halvo::platform {

// A value of another type gives none, just as a missing key does, so a caller cannot tell the two
// apart.
std::optional<bool> DesktopSettings::boolean(std::string_view schema, std::string_view key) const {
  auto v = read(schema, key);
  if (v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
  return std::nullopt;
}

std::optional<std::string> DesktopSettings::string(std::string_view schema, std::string_view key) const {
  auto v = read(schema, key);
  if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
  return std::nullopt;
}

// GIO's signed and unsigned 32-bit values both arrive here, because the GIO read widens them to
// int64.
std::optional<std::int64_t> DesktopSettings::integer(std::string_view schema, std::string_view key) const {
  auto v = read(schema, key);
  if (v && std::holds_alternative<std::int64_t>(*v)) return std::get<std::int64_t>(*v);
  return std::nullopt;
}

std::optional<std::vector<std::string>> DesktopSettings::strings(std::string_view schema, std::string_view key) const {
  auto v = read(schema, key);
  if (v && std::holds_alternative<std::vector<std::string>>(*v)) return std::get<std::vector<std::string>>(*v);
  return std::nullopt;
}

// Holds one reference to each GIO object that replaces a default; a null member means the default
// is used and there is nothing to release.
struct GioDesktopSettings::Own {
  GSettingsSchemaSource* source = nullptr;  // none: the machine's default
  GSettingsBackend* backend = nullptr;      // none: the machine's (dconf)
  // The default source is borrowed from GIO, so the destructor must not release it. It can be null
  // where no schemas are installed, which is why callers test the result.
  GSettingsSchemaSource* schemas() const { return source ? source : g_settings_schema_source_get_default(); }
  ~Own() {
    if (source) g_settings_schema_source_unref(source);
    if (backend) g_object_unref(backend);
  }
};

GioDesktopSettings::GioDesktopSettings() : own_(std::make_unique<Own>()) {}

GioDesktopSettings::GioDesktopSettings(const std::string& schemaFolder, bool inMemory) : own_(std::make_unique<Own>()) {
  // The source gets no parent, so a lookup in it sees the schemas of this folder and does not go
  // on to the installed ones.
  if (!schemaFolder.empty())
    own_->source = g_settings_schema_source_new_from_directory(schemaFolder.c_str(), nullptr, TRUE, nullptr);
  if (inMemory) own_->backend = g_memory_settings_backend_new();
}

GioDesktopSettings::~GioDesktopSettings() = default;

// The handler captures this, so the returned subscription must end before this object does.
Subscription GioDesktopSettings::followPortal(DBus& session) {
  // A signal subscription only: nothing here waits on the bus.
  return session.match({.path = "/org/freedesktop/portal/desktop", .interface = "org.freedesktop.portal.Settings",
                        .member = "SettingChanged"},
                       [this](const DBusMessage& m) {
                         auto ns = m.textArg(0), key = m.textArg(1);
                         if (!ns || !key) return;
                         if (*ns == "org.freedesktop.appearance") {
                           // The portal's own name is translated to the GSettings schema and key
                           // that readers ask for; other appearance keys are dropped.
                           if (*key == "color-scheme") changed_.emit("org.gnome.desktop.interface", "color-scheme");
                           return;
                         }
                         // The portal's other namespaces are not GSettings schemas.
                         if (ns->starts_with("org.freedesktop.")) return;
                         changed_.emit(*ns, *key);
                       });
}

// Builds a GVariant only when the value's alternative matches the type the key declares. A bool
// offered to a string key matches no branch, so v stays null and the call returns false without
// creating a GSettings object.
bool GioDesktopSettings::write(std::string_view schema, std::string_view key, const Value& value) {
  GSettingsSchemaSource* source = own_->schemas();
  if (!source) return false;
  // GIO wants null-terminated strings, which a string_view does not promise, hence the copies.
  const std::string schemaId(schema), keyName(key);
  GSettingsSchema* s = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
  if (!s) return false;
  bool took = false;
  if (g_settings_schema_has_key(s, keyName.c_str())) {
    GSettingsSchemaKey* k = g_settings_schema_get_key(s, keyName.c_str());
    // The type belongs to the schema key, so k has to stay referenced while it is in use.
    const GVariantType* type = g_settings_schema_key_get_value_type(k);
    GVariant* v = nullptr;
    if (const auto* b = std::get_if<bool>(&value); b && g_variant_type_equal(type, G_VARIANT_TYPE_BOOLEAN))
      v = g_variant_new_boolean(*b);
    else if (const auto* t = std::get_if<std::string>(&value); t && g_variant_type_equal(type, G_VARIANT_TYPE_STRING))
      v = g_variant_new_string(t->c_str());
    else if (const auto* i = std::get_if<std::int64_t>(&value); i && g_variant_type_equal(type, G_VARIANT_TYPE_INT32))
      v = g_variant_new_int32(std::int32_t(*i));
    if (v) {
      // A new GVariant starts with a floating reference, which g_settings_set_value would consume.
      // Sinking it first gives this function a reference of its own, so v stays valid until the
      // unref below.
      g_variant_ref_sink(v);
      // An enum key has the string type, so the type match above lets any text through; this check
      // turns away a string that is not among the enum's choices, or a number outside the key's
      // range.
      if (g_settings_schema_key_range_check(k, v)) {
        GSettings* settings = g_settings_new_full(s, own_->backend, nullptr);
        // Not g_settings_sync(): it waits, without a limit, for the settings service to
        // answer over the session bus. The write goes on from GSettings' own thread, and a
        // read in the meantime already sees it.
        took = g_settings_set_value(settings, keyName.c_str(), v);
        g_object_unref(settings);
      }
      g_variant_unref(v);
    }
    g_settings_schema_key_unref(k);
  }
  g_settings_schema_unref(s);
  return took;
}

std::vector<std::string> GioDesktopSettings::keys(std::string_view schema) const {
  GSettingsSchemaSource* source = own_->schemas();
  if (!source) return {};
  const std::string schemaId(schema);
  GSettingsSchema* s = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
  if (!s) return {};
  std::vector<std::string> out;
  gchar** names = g_settings_schema_list_keys(s);
  for (gchar** n = names; n && *n; ++n) out.emplace_back(*n);
  // Frees the array together with its strings, so the names must have been copied into out by now.
  g_strfreev(names);
  g_settings_schema_unref(s);
  return out;
}

std::optional<DesktopSettings::Value> GioDesktopSettings::read(std::string_view schema, std::string_view key) const {
  GSettingsSchemaSource* source = own_->schemas();
  if (!source) return std::nullopt;
  const std::string schemaId(schema), keyName(key);
  GSettingsSchema* s = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
  if (!s) return std::nullopt;
  // Stays none when the key is missing or its type matches no branch below, a double for example.
  std::optional<Value> out;
  // GIO aborts the process when asked for a key the schema lacks, so this check must come before
  // g_settings_get_value.
  if (g_settings_schema_has_key(s, keyName.c_str())) {
    GSettings* settings = g_settings_new_full(s, own_->backend, nullptr);
    GVariant* v = g_settings_get_value(settings, keyName.c_str());
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) {
      out = static_cast<bool>(g_variant_get_boolean(v));
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
      out = std::string(g_variant_get_string(v, nullptr));
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) {
      out = static_cast<std::int64_t>(g_variant_get_int32(v));
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
      // Every uint32 fits: 4294967295 stays positive in an int64, where an int32 would turn it
      // negative.
      out = static_cast<std::int64_t>(g_variant_get_uint32(v));
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) {
      std::vector<std::string> list;
      // Only the array itself is allocated here; the strings still belong to v. They are copied
      // before v is released, and g_free rather than g_strfreev frees the array.
      const gchar** items = g_variant_get_strv(v, nullptr);
      for (const gchar** i = items; i && *i; ++i) list.emplace_back(*i);
      g_free(items);
      out = std::move(list);
    }
    g_variant_unref(v);
    g_object_unref(settings);
  }
  g_settings_schema_unref(s);
  return out;
}

std::optional<DesktopSettings::Value> MemoryDesktopSettings::read(std::string_view schema, std::string_view key) const {
  auto it = values_.find({std::string(schema), std::string(key)});
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> MemoryDesktopSettings::keys(std::string_view schema) const {
  std::vector<std::string> out;
  // The map is ordered by schema and then key, so the keys come out sorted.
  for (const auto& [k, v] : values_)
    if (k.first == schema) out.push_back(k.second);
  return out;
}

bool MemoryDesktopSettings::write(std::string_view schema, std::string_view key, const Value& value) {
  auto it = values_.find({std::string(schema), std::string(key)});
  // Comparing variant indexes compares types: a key holding a bool refuses a string, and a key
  // never set refuses everything.
  if (!acceptsWrites || it == values_.end() || it->second.index() != value.index()) return false;
  set(schema, key, value);
  return true;
}

void MemoryDesktopSettings::set(std::string_view schema, std::string_view key, std::optional<Value> value) {
  // The key is copied into a local, so the strings passed to listeners stay valid even if one of
  // them changes the map. The signal goes out after the map is updated, so a listener that reads
  // sees the new state, and it goes out even when the value is the same as before.
  std::pair<std::string, std::string> k{std::string(schema), std::string(key)};
  if (value)
    values_[k] = std::move(*value);
  else
    values_.erase(k);
  changed_.emit(k.first, k.second);
}

}  // namespace halvo::platform
