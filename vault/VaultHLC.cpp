/*
 * Reads, writes and orders clock stamps, and advances the clock that issues them. Both JSON forms
 * go through one template, so they are held to the same rules. tick moves the clock past its
 * previous wall and logical, and absorb lifts it to a stamp seen elsewhere, so a caller must
 * absorb first if its next stamp is to sort after that one.
 */
#include "vault/VaultHLC.hpp"

#include <algorithm>

#include "vault/VaultBytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

VaultJSON VaultHLCStamp::json() const {
  // Element by element, not from a braced list: g++ 12 unwinds a braced list whose last
  // element throws (the device text's allocation) by destroying elements it never made.
  VaultJSON::Array stamp;
  stamp.reserve(3);
  stamp.push_back(VaultJSON::integer(wall));
  stamp.push_back(VaultJSON::integer(logical));
  stamp.push_back(VaultJSON::text(device.str()));
  return VaultJSON::array(std::move(stamp));
}

namespace {
// Made straight in its place: a stamp moved right after it is written waits for the
// device text's stores to land before it can load them.
template <class JSON>
bool stampInto(const JSON& value, std::optional<VaultHLCStamp>& into) {
  const auto* items = value.asArray();
  if (items == nullptr || items->size() != 3) return false;
  auto wall = (*items)[0].asInt();
  auto logical = (*items)[1].asInt();
  const auto* device = (*items)[2].asString();
  if (!wall || !logical || device == nullptr) return false;
  if (*wall < 0 || *wall > VaultJSON::maxInteger || *logical < 0 || *logical > VaultJSON::maxInteger) return false;
  into.emplace(*wall, *logical, std::string_view(*device));
  return true;
}

template <class JSON>
std::optional<VaultHLCStamp> stampFrom(const JSON& value) {
  std::optional<VaultHLCStamp> out;
  stampInto(value, out);
  return out;
}
}  // namespace

std::optional<VaultHLCStamp> VaultHLCStamp::fromJSON(const VaultJSON& value) { return stampFrom(value); }
std::optional<VaultHLCStamp> VaultHLCStamp::fromJSON(const VaultJSONView::Node& value) { return stampFrom(value); }
bool VaultHLCStamp::readInto(const VaultJSONView::Node& value, std::optional<VaultHLCStamp>& into) {
  return stampInto(value, into);
}

namespace {

std::strong_ordering compareBytes(ByteView a, ByteView b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] <=> b[i];
  // A prefix sorts first: bytes 1 2 come before 1 2 0.
  return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering VaultHLCStamp::operator<=>(const VaultHLCStamp& other) const {
  if (auto c = wall <=> other.wall; c != 0) return c;
  if (auto c = logical <=> other.logical; c != 0) return c;
  if (device == other.device) return std::strong_ordering::equal;
  // Base64url text does not sort like its bytes: "-" stands for 62 but precedes "A", which stands
  // for 0.
  auto a = base64URLDecode(device);
  auto b = base64URLDecode(other.device);
  ByteView av = a ? ByteView(*a) : viewOf(device);
  ByteView bv = b ? ByteView(*b) : viewOf(other.device);
  if (auto c = compareBytes(av, bv); c != 0) return c;
  // Different texts can yield the same bytes above; comparing the texts themselves keeps the order
  // equal only where == is true.
  return compareBytes(viewOf(device), viewOf(other.device));
}

// From wall 100 and logical 3, a now of 90 gives 100 and 4, while a now of 120 gives 120 and 0.
platform::Result<VaultHLCStamp, VaultClockError> VaultHLC::tick(std::int64_t now, const std::string& device) {
  constexpr std::int64_t M = VaultJSON::maxInteger;
  std::int64_t n = std::clamp<std::int64_t>(now, 0, M);
  if (wall < n) {
    wall = n;
    logical = 0;
  } else if (logical <= M - 1) {
    ++logical;
  } else if (wall < M) {
    // With logical used up, wall steps ahead of the given time. Only when both are at the maximum
    // does tick fail, leaving the clock unchanged.
    ++wall;
    logical = 0;
  } else {
    return std::unexpected(VaultClockError::exhausted);
  }
  return VaultHLCStamp{wall, logical, device};
}

void VaultHLC::absorb(const VaultHLCStamp& stamp) {
  // An older or equal stamp changes nothing, so the clock never moves back.
  if (stamp.wall > wall || (stamp.wall == wall && stamp.logical > logical)) {
    wall = stamp.wall;
    logical = stamp.logical;
  }
}

}  // namespace halvo
