#include "platform/DesktopSettings.hpp"

#include <gio/gio.h>

namespace halvo::platform {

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

std::vector<std::string> GioDesktopSettings::keys(std::string_view schema) const {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return {};
  const std::string schemaId(schema);
  GSettingsSchema* s = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
  if (!s) return {};
  std::vector<std::string> out;
  gchar** names = g_settings_schema_list_keys(s);
  for (gchar** n = names; n && *n; ++n) out.emplace_back(*n);
  g_strfreev(names);
  g_settings_schema_unref(s);
  return out;
}

std::optional<DesktopSettings::Value> GioDesktopSettings::read(std::string_view schema, std::string_view key) const {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  const std::string schemaId(schema), keyName(key);
  GSettingsSchema* s = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
  if (!s) return std::nullopt;
  std::optional<Value> out;
  if (g_settings_schema_has_key(s, keyName.c_str())) {
    GSettings* settings = g_settings_new_full(s, nullptr, nullptr);
    GVariant* v = g_settings_get_value(settings, keyName.c_str());
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) {
      out = static_cast<bool>(g_variant_get_boolean(v));
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
      out = std::string(g_variant_get_string(v, nullptr));
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) {
      out = static_cast<std::int64_t>(g_variant_get_int32(v));
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
      out = static_cast<std::int64_t>(g_variant_get_uint32(v));
    } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) {
      std::vector<std::string> list;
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
  for (const auto& [k, v] : values_)
    if (k.first == schema) out.push_back(k.second);
  return out;
}

void MemoryDesktopSettings::set(std::string_view schema, std::string_view key, std::optional<Value> value) {
  std::pair<std::string, std::string> k{std::string(schema), std::string(key)};
  if (value)
    values_[k] = std::move(*value);
  else
    values_.erase(k);
  changed_.emit(k.first, k.second);
}

}  // namespace halvo::platform
