#pragma once
// The project's one result type: a value or a typed error, which the caller cannot
// drop. g++ 12's std::expected is not [[nodiscard]], so a forgotten error compiled
// silently; Result is std::expected with the mark, nothing more. Return it from
// everything that can fail:
//
//   Result<Bytes, ReadError> readAll(const Path& p);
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

}  // namespace halvo::platform

namespace halvo {
using platform::Result;
}  // namespace halvo
