#pragma once
// Maps and sets keyed by byte strings, in the byte vector's own order.
#include <map>
#include <set>

#include "platform/Bytes.hpp"

namespace halvo::platform {

struct BytesLess {
  // g++ 12 at -O3 takes the memcmp in vector's <=> for one past the largest object (a false -Wstringop-overread).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
  bool operator()(const Bytes& a, const Bytes& b) const { return a < b; }
#pragma GCC diagnostic pop
};

template <class V>
using BytesMap = std::map<Bytes, V, BytesLess>;
using BytesSet = std::set<Bytes, BytesLess>;

}  // namespace halvo::platform
