#pragma once
// Environment: values that flow down the view tree. Each key has a default; an override
// covers a subtree and the innermost wins. Objects are found by type; asking for one
// nobody provided is a programming error and stops the program.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/Observation.hpp"

namespace halvo::ui {

template <class T>
struct EnvKey {
  const char* name;
  T defaultValue;
};

class EnvValues {
 public:
  template <class T>
  const T& get(const EnvKey<T>& key) const {
    if (auto* e = find(&key)) return *static_cast<const T*>(e->value.get());
    return key.defaultValue;
  }
  template <class T>
  void set(const EnvKey<T>& key, T value) {
    put(&key, std::make_shared<const T>(std::move(value)), &equal<T>);
  }
  template <class T>
  std::shared_ptr<T> object() const {
    if (auto* e = find(&typeid(T))) return std::static_pointer_cast<T>(std::const_pointer_cast<void>(e->value));
    return nullptr;
  }
  template <class T>
  void setObject(std::shared_ptr<T> object) {
    put(&typeid(T), std::static_pointer_cast<const void>(std::move(object)), nullptr);
  }
  // Same keys with equal values (objects: the same instance).
  bool operator==(const EnvValues& o) const;

 private:
  struct Entry {
    const void* key;
    std::shared_ptr<const void> value;
    bool (*eq)(const void*, const void*);
  };
  template <class T>
  static bool equal(const void* a, const void* b) {
    return platform::detail::sameValue(*static_cast<const T*>(a), *static_cast<const T*>(b));
  }
  const Entry* find(const void* key) const;
  void put(const void* key, std::shared_ptr<const void> value, bool (*eq)(const void*, const void*));
  std::vector<Entry> entries_;
};

[[noreturn]] void missingEnvironmentObject(const char* typeName);

// Keys the layer itself reads.
namespace env {
inline const EnvKey<bool> isEnabled{"isEnabled", true};
inline const EnvKey<bool> reduceMotion{"reduceMotion", false};
// The enclosing focusable control has the keyboard focus, reached from the keyboard.
inline const EnvKey<bool> isFocused{"isFocused", false};
}  // namespace env

}  // namespace halvo::ui
