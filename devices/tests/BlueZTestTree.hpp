/*
 * Builds the D-Bus values that BlueZ's object tree is made of, so that tests can state devices as
 * plain nested lists. tree() turns a list of ObjectOut into a single value, and strings() and
 * byteArray() make typed arrays to go inside it as properties. full() widens a four-digit
 * identifier to a 128-bit UUID on the Bluetooth base. The functions share no state.
 */
#pragma once
// BlueZ's object tree as GetManagedObjects answers it, for tests on an in-memory bus.
#include <string>
#include <utility>
#include <vector>

#include "platform/DBus.hpp"

namespace halvo::bluez_test {

using platform::DBusObjectPath;
using platform::DBusValue;

inline std::string full(const std::string& shortID) { return "0000" + shortID + "-0000-1000-8000-00805f9b34fb"; }

// The element type is passed explicitly, so an empty list still makes a properly typed array.
inline DBusValue strings(std::vector<std::string> list) {
  std::vector<DBusValue> out;
  for (auto& s : list) out.emplace_back(std::move(s));
  return DBusValue::array("s", std::move(out));
}
inline DBusValue byteArray(std::vector<std::uint8_t> list) {
  std::vector<DBusValue> out;
  for (auto b : list) out.emplace_back(b);
  return DBusValue::array("y", std::move(out));
}

struct ObjectOut {
  std::string path;
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, DBusValue>>>> interfaces;
};
// The nesting follows the type a{oa{sa{sv}}}: object path, then interface, then property. The path
// is wrapped in DBusObjectPath because the outer key has type o, and a plain string would not
// match that signature.
inline DBusValue tree(const std::vector<ObjectOut>& objects) {
  std::vector<DBusValue> entries;
  for (const auto& o : objects) {
    std::vector<DBusValue> ifaces;
    for (const auto& [name, props] : o.interfaces) ifaces.push_back(DBusValue::dictEntry(name, DBusValue::dictionary(props)));
    entries.push_back(DBusValue::dictEntry(DBusObjectPath{o.path}, DBusValue::array("{sa{sv}}", std::move(ifaces))));
  }
  return DBusValue::array("{oa{sa{sv}}}", std::move(entries));
}

}  // namespace halvo::bluez_test
