/*
 * Turns the bytes of a binary property list into one platform::PlistValue, or into nothing when a
 * part it reads is malformed. top() reads the trailer at the end first, because it gives the field
 * widths, the object count and the place of the offset table that the other methods depend on.
 * object() then works recursively: a reference selects a table entry, the entry gives an offset,
 * and the marker byte there decides how the following bytes are read. A failure at any depth is
 * passed up, so no half-read value gets out.
 */
#include "features/downloads/BinaryPlist.hpp"

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/HotKeys.hpp"

namespace halvo::downloads {

namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr std::size_t kTrailerBytes = 32;
// Containers nested deeper than this are no download's progress (and would run the stack out).
constexpr std::size_t kMaxDepth = 64;
// Seconds from 1970-01-01 to 2001-01-01, where a binary list's dates count from.
constexpr double kReferenceDateSeconds = 978'307'200.0;

class Reader {
 public:
  explicit Reader(std::string_view bytes) : b_(bytes) {}

  std::optional<platform::PlistValue> top() {
    // The size test comes first so that the subtraction for the trailer below cannot wrap; the
    // smallest input let through is 40 bytes.
    if (b_.size() < kMagic.size() + kTrailerBytes || b_.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    const std::size_t trailer = b_.size() - kTrailerBytes;
    offsetSize_ = byteAt(trailer + 6);
    refSize_ = byteAt(trailer + 7);
    const std::uint64_t count = unsignedAt(trailer + 8, 8);
    const std::uint64_t top = unsignedAt(trailer + 16, 8);
    const std::uint64_t table = unsignedAt(trailer + 24, 8);
    // A width of 0 would divide by zero here and in refs(), and one above 8 would push bits out of
    // the 64-bit value in unsignedAt().
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
    if (count == 0 || top >= count || table < kMagic.size() || table > trailer) return std::nullopt;
    // Dividing avoids the overflow that count * offsetSize_ could have. With 10 bytes of table and
    // 2-byte entries, a count of 5 passes and 6 is refused. Afterwards an entry for any reference
    // below count_ lies before the trailer, which is why offsetOf() reads it without a check.
    if (count > (trailer - table) / offsetSize_) return std::nullopt;
    table_ = static_cast<std::size_t>(table);
    count_ = static_cast<std::size_t>(count);
    // Objects end where the table begins, so fits() keeps a value from running into the table or
    // the trailer.
    objectsEnd_ = table_;
    onPath_.assign(count_, false);
    return object(static_cast<std::size_t>(top), 0);
  }

 private:
  // char may be signed; without the cast, bytes from 0x80 up would widen to negative numbers and
  // spoil the shifts in unsignedAt().
  std::uint8_t byteAt(std::size_t at) const { return static_cast<std::uint8_t>(b_[at]); }
  // Big-endian, at most 8 bytes; the caller has checked the bounds.
  std::uint64_t unsignedAt(std::size_t at, std::size_t size) const {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v = (v << 8) | byteAt(at + i);
    return v;
  }
  // Compares by subtraction because at + size could wrap for a huge size; the first test keeps the
  // subtraction itself from wrapping.
  bool fits(std::size_t at, std::uint64_t size) const { return at <= objectsEnd_ && size <= objectsEnd_ - at; }

  // The reference must be below count_, which top() and refs() have checked. The offset returned
  // is below objectsEnd_, so object() can read the marker there at once.
  std::optional<std::size_t> offsetOf(std::size_t ref) const {
    const std::uint64_t at = unsignedAt(table_ + ref * offsetSize_, offsetSize_);
    if (at < kMagic.size() || at >= objectsEnd_) return std::nullopt;
    return static_cast<std::size_t>(at);
  }

  // The count in a marker's low half, or the integer object after it when that half is 0xF.
  std::optional<std::uint64_t> length(std::size_t& at, std::uint8_t low) const {
    // Moves at past what it reads, leaving it on the first byte of the content. A text marker 0x5F
    // followed by 0x10 0x14 has low 0xF, then a one-byte integer: the length is 20.
    if (low != 0xF) return low;
    if (!fits(at, 1)) return std::nullopt;
    const std::uint8_t marker = byteAt(at++);
    if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) return std::nullopt;
    const std::size_t size = std::size_t{1} << (marker & 0xF);
    if (!fits(at, size)) return std::nullopt;
    const std::uint64_t n = unsignedAt(at, size);
    at += size;
    return n;
  }

  std::optional<std::vector<std::size_t>> refs(std::size_t& at, std::uint64_t n) const {
    // The division keeps n * refSize_ from overflowing, and both tests come before reserve(), so a
    // false count cannot ask for more memory than the file's size justifies.
    if (n > objectsEnd_ / refSize_ || !fits(at, n * refSize_)) return std::nullopt;
    std::vector<std::size_t> out;
    out.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i, at += refSize_) {
      const std::uint64_t ref = unsignedAt(at, refSize_);
      // Checked here because object() uses the reference as an index into onPath_ and the offset
      // table without looking again.
      if (ref >= count_) return std::nullopt;
      out.push_back(static_cast<std::size_t>(ref));
    }
    return out;
  }

  std::optional<platform::PlistValue> object(std::size_t ref, std::size_t depth) {
    // Each value read stands on at least one byte of the file, unless references are shared
    // over and over: a list that would read as more values than it has bytes is refused.
    if (++read_ > b_.size() || depth > kMaxDepth || onPath_[ref]) return std::nullopt;
    const auto start = offsetOf(ref);
    if (!start) return std::nullopt;
    std::size_t at = *start;
    const std::uint8_t marker = byteAt(at++);
    // The high half is the type, the low half a size or count: 0xD3 is a dictionary of three
    // pairs.
    const std::uint8_t type = marker >> 4, low = marker & 0xF;
    switch (type) {
      case 0x0:
        if (low == 0x8) return platform::PlistValue(false);
        if (low == 0x9) return platform::PlistValue(true);
        return std::nullopt;  // null and fill are no property-list values
      case 0x1: {
        if (low > 4) return std::nullopt;
        const std::size_t size = std::size_t{1} << low;
        if (!fits(at, size)) return std::nullopt;
        if (size == 16) {
          // Written for values past the signed 64-bit range: kept only when they are within it.
          const std::uint64_t high = unsignedAt(at, 8), lowPart = unsignedAt(at + 8, 8);
          const bool negative = (lowPart >> 63) != 0;
          // The upper eight bytes must only repeat the sign of the lower eight. For 2^63 the lower
          // half has its top bit set but the upper half is 0, so it is refused instead of turning
          // negative.
          if (high != (negative ? ~std::uint64_t{0} : 0)) return std::nullopt;
          return platform::PlistValue(static_cast<std::int64_t>(lowPart));
        }
        // One to four bytes are unsigned (they fit); eight are signed.
        return platform::PlistValue(static_cast<std::int64_t>(unsignedAt(at, size)));
      }
      case 0x2: {
        if (low == 2 && fits(at, 4)) return platform::PlistValue(static_cast<double>(
                                                std::bit_cast<float>(static_cast<std::uint32_t>(unsignedAt(at, 4)))));
        if (low == 3 && fits(at, 8)) return platform::PlistValue(std::bit_cast<double>(unsignedAt(at, 8)));
        return std::nullopt;
      }
      case 0x3: {
        if (low != 3 || !fits(at, 8)) return std::nullopt;
        // A stored 0 becomes 978307200, the start of 2001. The range test below is a negated
        // "within", so a NaN, which fails both comparisons, is refused before the cast.
        const double seconds = std::bit_cast<double>(unsignedAt(at, 8)) + kReferenceDateSeconds;
        // Far outside what a clock of nanoseconds holds: no date.
        if (!(seconds > -9.0e9 && seconds < 9.0e9)) return std::nullopt;
        return platform::PlistValue(platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
            std::chrono::duration<double>(seconds))));
      }
      case 0x4: {
        const auto n = length(at, low);
        if (!n || !fits(at, *n)) return std::nullopt;
        const auto* p = reinterpret_cast<const std::uint8_t*>(b_.data() + at);
        return platform::PlistValue(platform::Bytes(p, p + *n));
      }
      case 0x5: {
        const auto n = length(at, low);
        if (!n || !fits(at, *n)) return std::nullopt;
        std::string text;
        // Each byte is taken as a code point, so one from 0x80 up is encoded anew and not copied
        // raw into the UTF-8 text.
        for (std::uint64_t i = 0; i < *n; ++i) text += platform::encodeUtf8(byteAt(at + static_cast<std::size_t>(i)));
        return platform::PlistValue(std::move(text));
      }
      case 0x6: {
        const auto n = length(at, low);
        // n counts 16-bit units, not bytes; the test against half the object area keeps the
        // doubling from overflowing.
        if (!n || *n > objectsEnd_ / 2 || !fits(at, *n * 2)) return std::nullopt;
        std::string text;
        for (std::uint64_t i = 0; i < *n; ++i) {
          std::uint32_t c = static_cast<std::uint32_t>(unsignedAt(at + static_cast<std::size_t>(i) * 2, 2));
          if (c >= 0xD800 && c < 0xDC00 && i + 1 < *n) {
            const auto next = static_cast<std::uint32_t>(unsignedAt(at + static_cast<std::size_t>(i + 1) * 2, 2));
            if (next >= 0xDC00 && next < 0xE000) {
              // Joins a surrogate pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
              // The extra step of i skips the second half, which is already used.
              c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
              ++i;
            }
          }
          if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // a lone half of a pair
          text += platform::encodeUtf8(c);
        }
        return platform::PlistValue(std::move(text));
      }
      case 0xA: {
        const auto n = length(at, low);
        if (!n) return std::nullopt;
        const auto items = refs(at, *n);
        if (!items) return std::nullopt;
        onPath_[ref] = true;
        platform::PlistArray array;
        for (const auto item : *items) {
          auto v = object(item, depth + 1);
          if (!v) return std::nullopt;
          array.push_back(std::move(*v));
        }
        // Cleared once the children are read, so a sibling may refer to the same container again.
        // The early returns leave the mark set, which does no harm because they end the whole
        // read.
        onPath_[ref] = false;
        return platform::PlistValue(std::move(array));
      }
      case 0xD: {
        const auto n = length(at, low);
        if (!n) return std::nullopt;
        const auto keys = refs(at, *n);
        if (!keys) return std::nullopt;
        // The key references stand together before the value references. The first refs() call has
        // moved at past the keys, so this one starts at the values, and key i belongs to value i.
        const auto values = refs(at, *n);
        if (!values) return std::nullopt;
        onPath_[ref] = true;
        platform::PlistDict dict;
        for (std::size_t i = 0; i < keys->size(); ++i) {
          auto key = object((*keys)[i], depth + 1);
          if (!key || !key->asString()) return std::nullopt;
          auto value = object((*values)[i], depth + 1);
          if (!value) return std::nullopt;
          // When a key occurs twice, the later value replaces the earlier one.
          dict.insert_or_assign(*key->asString(), std::move(*value));
        }
        onPath_[ref] = false;
        return platform::PlistValue(std::move(dict));
      }
      default:
        return std::nullopt;  // UIDs, sets and unknown markers
    }
  }

  std::string_view b_;
  std::size_t offsetSize_ = 0, refSize_ = 0, table_ = 0, count_ = 0, objectsEnd_ = 0;
  // Counts object() calls over the whole read and is never set back, so a Reader serves for one
  // top() call.
  std::size_t read_ = 0;
  std::vector<bool> onPath_;  // containers being read, to refuse one that holds itself
};

}  // namespace

std::optional<platform::PlistValue> binaryPlistValue(std::string_view bytes) { return Reader(bytes).top(); }

}  // namespace halvo::downloads
