#pragma once
// The project's one result type: a value or a typed error, which the caller cannot
// drop. g++ 12's std::expected is not [[nodiscard]], so a forgotten error compiled
// silently; Result is std::expected with the mark, nothing more. Return it from
// everything that can fail:
//
//   platform::Result<Bytes, ReadError> readAll(const Path& p);
//   if (auto r = readAll(p); !r) return std::unexpected(r.error());
//
// Ignoring one on purpose says so: `(void)store.flush();` with a comment why.
#include <expected>
#include <utility>

namespace halvo::platform {

template <class T, class E>
class [[nodiscard]] Result : public std::expected<T, E> {
 public:
  using std::expected<T, E>::expected;
  Result(const std::expected<T, E>& e) : std::expected<T, E>(e) {}
  Result(std::expected<T, E>&& e) : std::expected<T, E>(std::move(e)) {}
};

// Two results compare as their std::expected; without this std's mixed form would take
// the other Result for a value and recurse.
template <class T1, class E1, class T2, class E2>
bool operator==(const Result<T1, E1>& a, const Result<T2, E2>& b) {
  return static_cast<const std::expected<T1, E1>&>(a) == static_cast<const std::expected<T2, E2>&>(b);
}
template <class T, class E, class G>
bool operator==(const Result<T, E>& a, const std::unexpected<G>& b) {
  return static_cast<const std::expected<T, E>&>(a) == b;
}

}  // namespace halvo::platform
