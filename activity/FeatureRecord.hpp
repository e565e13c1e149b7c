#pragma once
// A feature's own record inside a live activity (a Drop send, a code offer, an agent's
// prompt, ...). Activity keeps, copies and compares it without knowing its type, so it stands
// on no feature; the faces that draw it stand on the feature and read it whole. Copies share
// the one value, which never changes.
#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace halvo {

template <class T>
class FeatureRecord {
 public:
  template <class U>
    requires std::same_as<std::remove_cvref_t<U>, T>
  FeatureRecord(U&& value)  // NOLINT: a record is its value
      : value_(std::make_shared<const T>(std::forward<U>(value))), ops_(opsOf()) {}

  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  const T* get() const { return value_.get(); }

  // The two things activity reads of a record, each said by the record's own type when it
  // has a say: whether it keeps the notch until the person acts (T::waitsForPerson()), and
  // the word for it in log lines (T::logName()).
  bool waitsForPerson() const { return value_ && ops_->waits(value_.get()); }
  std::string logName() const { return value_ ? ops_->logName(value_.get()) : std::string(); }

  bool operator==(const FeatureRecord& other) const {
    if (!value_ || !other.value_) return !value_ && !other.value_;
    return ops_->same(value_.get(), other.value_.get());
  }

 private:
  // Taken where a record is made, where T is complete: activity itself never needs its type.
  struct Ops {
    bool (*same)(const T*, const T*);
    bool (*waits)(const T*);
    std::string (*logName)(const T*);
  };
  static bool same(const T* a, const T* b) { return *a == *b; }
  static bool waits(const T* v) {
    if constexpr (requires { { v->waitsForPerson() } -> std::same_as<bool>; })
      return v->waitsForPerson();
    else
      return false;
  }
  static std::string named(const T* v) {
    if constexpr (requires { v->logName(); })
      return std::string(v->logName());
    else
      return std::string();
  }
  static const Ops* opsOf() {
    static constexpr Ops ops{&same, &waits, &named};
    return &ops;
  }

  std::shared_ptr<const T> value_;
  const Ops* ops_;
};

}  // namespace halvo
