#include "vault/VaultJSONView.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/UnicodeText.hpp"

namespace halvo {

using Node = VaultJSONView::Node;
using Kind = VaultJSON::Kind;

namespace {
// Byte for byte, names of up to 16 bytes in two overlapping loads each rather than a call:
// records look up a few short names in every item.
inline bool sameName(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
  if (n >= 8) {
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + n - 8, 8);
    std::memcpy(&b1, b.data() + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  if (n >= 4) {
    std::uint32_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 4);
    std::memcpy(&b0, b.data(), 4);
    std::memcpy(&a1, a.data() + n - 4, 4);
    std::memcpy(&b1, b.data() + n - 4, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}
}  // namespace

const Node* Node::member(std::string_view key) const {
  if (kind_ != Kind::object) return nullptr;
  for (const auto& [name, value] : object_)
    if (sameName(name, key)) return &value;
  return nullptr;
}

VaultJSON Node::toVaultJSON() const {
  switch (kind_) {
    case Kind::null: return VaultJSON::null();
    case Kind::boolean: return VaultJSON::boolean(boolean_);
    case Kind::integer: return VaultJSON::integer(integer_);
    case Kind::string: return VaultJSON::text(std::string(text_));
    case Kind::array: {
      VaultJSON::Array elements;
      elements.reserve(array_.count_);
      for (const auto& e : array_) elements.push_back(e.toVaultJSON());
      return VaultJSON::array(std::move(elements));
    }
    case Kind::object: {
      VaultJSON::Object members;
      members.reserve(object_.count_);
      // Each name and value made in its place: an item's origin is made for every item read.
      for (const auto& [name, value] : object_)
        members.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                             std::forward_as_tuple(value.toVaultJSON()));
      return VaultJSON::object(std::move(members));
    }
  }
  return VaultJSON::null();
}

namespace {

// The word-at-a-time scans below read bytes in little-endian order.
static_assert(std::endian::native == std::endian::little);

// Bytes that end a plain run of string text: '"', '\\', controls and anything not ASCII.
// A flag per byte at its top bit; the lowest flag is always a true one, as a borrow only
// runs upwards from a flagged byte.
inline std::uint64_t stringStops(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
  std::uint64_t quote = w ^ (ones * '"');
  std::uint64_t backslash = w ^ (ones * '\\');
  return (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w) | w) & high;
}

inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline bool isJSONWhitespace(unsigned char c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// The value of eight digits read as one little-endian word, the first digit the highest.
inline std::uint64_t valueOfEightDigits(std::uint64_t w) {
  w -= 0x3030303030303030ULL;
  w = (w * 10) + (w >> 8);
  return (((w & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
          (((w >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
         32;
}

// A flag at the top bit of each byte that is not an ASCII digit; the lowest flag is
// always a true one.
inline std::uint64_t nonDigits(std::uint64_t w) {
  const std::uint64_t t = w ^ 0x3030303030303030ULL;  // a digit becomes 0 … 9
  return ((t + 0x7676767676767676ULL) | t) & 0x8080808080808080ULL;
}

// The value of the first d (0 … 8) bytes of a word, all digits: moved to the word's end
// behind leading zeros.
inline std::uint64_t valueOfLeadingDigits(std::uint64_t w, unsigned d) {
  if (d == 0) return 0;
  if (d == 8) return valueOfEightDigits(w);
  const unsigned shift = 8 * (8 - d);
  return valueOfEightDigits((w << shift) | (0x3030303030303030ULL >> (64 - shift)));
}

constexpr std::uint64_t powersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// One of 64 bits for a member name, so that a repeated name is looked for only when two
// names of an object share one. The weights give every name of a code, a login and their
// clocks a bit of its own.
inline std::uint64_t nameBit(std::string_view name) {
  std::size_t h = name.size();
  if (!name.empty())
    h += static_cast<unsigned char>(name.front()) + static_cast<unsigned char>(name.back()) +
         static_cast<unsigned char>(name[name.size() / 2]) * 28u;
  return std::uint64_t{1} << (h & 63);
}

}  // namespace

namespace {
// The longest node list kept for the next read.
constexpr std::size_t maxSpareNodes = 1 << 14;
}  // namespace

// The grammar and limits of VaultJSON's reader; anything it would refuse, and anything
// outside the plain part, ends the read with nothing. Bytes outside strings must be ASCII
// to fit the grammar, so checking UTF-8 inside strings checks the whole text.
class VaultJSONViewReader {
 public:
  VaultJSONViewReader(const unsigned char* s, std::size_t n, VaultJSONView& view)
      : p_(s), end_(s + n), view_(view) {}

  // A text of n bytes holds at most n / 2 + 1 values: every value takes a byte, and every
  // one after the first a separator or an opening bracket too.
  static std::size_t mostNodes(std::size_t n) { return n / 2 + 2; }
  // Every value after the first follows a '[', ',' or ':', so one more than those bytes
  // (counted inside strings too) is also a bound: far tighter for a page of long texts.
  static std::size_t mostNodes(const unsigned char* s, std::size_t n) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, lows = 0x7F7F7F7F7F7F7F7FULL;
    // The top bit of each byte of x that is zero, and of no other.
    auto zeros = [&](std::uint64_t x) { return ~(((x & lows) + lows) | x | lows); };
    std::size_t marks = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      std::uint64_t found = zeros(w ^ ('[' * ones)) | zeros(w ^ (',' * ones)) | zeros(w ^ (':' * ones));
      marks += static_cast<std::size_t>(((found >> 7) * ones) >> 56);  // the bytes found, one bit each
    }
    for (; i < n; ++i) marks += (s[i] == '[') | (s[i] == ',') | (s[i] == ':');
    return std::min(mostNodes(n), marks + 2);
  }

  bool run() {
    const std::size_t n = static_cast<std::size_t>(end_ - p_);
    if (n > maxBytes) return false;
    std::size_t most = mostNodes(n);
    // A list too long to be kept for the next read is sized to the text's marks instead.
    if (view_.nodes_.size() < most && most > maxSpareNodes) most = mostNodes(p_, n);
    if (view_.nodes_.size() < most) view_.nodes_.resize(most);
    out_ = view_.nodes_.data();
    outEnd_ = out_ + view_.nodes_.size();
    skipWhitespace();
    Node* root = next();
    if (root == nullptr) return false;
    root->nameData_ = nullptr;
    root->nameSize_ = 0;
    if (!readValue(0, *root)) return false;
    skipWhitespace();
    if (p_ != end_) return false;
    view_.used_ = static_cast<std::size_t>(out_ - view_.nodes_.data());
    return true;
  }

 private:
  static constexpr int maxDepthIndex = 31;
  // Counts of nodes fit the containers' 32 bits with room to spare.
  static constexpr std::size_t maxBytes = std::size_t{1} << 31;

  void skipWhitespace() {
    const unsigned char* p = p_;
    while (p != end_ && isJSONWhitespace(*p)) ++p;
    p_ = p;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  bool readValue(int depth, Node& out) {
    if (depth > maxDepthIndex || p_ == end_) return false;
    switch (*p_) {
      case '"': {
        bool ascii;
        if (!readString(out.text_, ascii)) return false;
        out.kind_ = Kind::string;
        return true;
      }
      case '[': return readArray(depth, out);
      case '{': return readObject(depth, out);
      case 't': out.kind_ = Kind::boolean; out.boolean_ = true; return literal("true");
      case 'f': out.kind_ = Kind::boolean; out.boolean_ = false; return literal("false");
      case 'n': out.kind_ = Kind::null; return literal("null");
      default: return readNumber(out);
    }
  }

  // The next node of the list, written in place: the list is never moved while it is
  // written, and never runs out, by mostNodes.
  Node* next() { return out_ != outEnd_ ? out_++ : nullptr; }

  // A container's members end where the list is now.
  template <class Members>
  void close(Node* first, std::uint32_t count, Members& into) {
    into.first_ = first;
    into.count_ = count;
    into.inside_ = static_cast<std::uint32_t>(out_ - first);
  }

  // A member's value: strings and numbers read here, the rest through readValue.
  [[gnu::always_inline]] bool readMemberValue(int depth, Node& out) {
    if (p_ != end_ && depth <= maxDepthIndex) {
      unsigned char c = *p_;
      if (c == '"') {
        bool ascii;
        if (!readString(out.text_, ascii)) return false;
        out.kind_ = Kind::string;
        return true;
      }
      if ((c >= '0' && c <= '9') || c == '-') return readNumber(out);
      if (c == '[') return readCompactStamp(depth, out) || readAnyArray(depth, out);
    }
    return readValue(depth, out);
  }

  // The separator after an element: true with more to come at ',', false at the closer.
  // Anything else fails the read.
  bool separator(unsigned char closer, bool& ok) {
    skipWhitespace();
    if (p_ == end_) return ok = false;
    unsigned char c = *p_++;
    if (c == ',') return true;
    ok = c == closer;
    return false;
  }

  // A clock stamp's shape, [integer,integer,"text"] written compactly, read in one line; any
  // other array, or anything amiss, goes back to its start for the general loop.
  bool readCompactStamp(int depth, Node& out) {
    const unsigned char* const start = p_;
    Node* const first = out_;
    if (depth + 1 > maxDepthIndex || outEnd_ - out_ < 3) return false;
    auto numberStart = [this] { return p_ != end_ && (isDigit(*p_) || *p_ == '-'); };
    auto back = [&] {
      p_ = start;
      out_ = first;
      return false;
    };
    ++p_;
    for (int i = 0; i < 3; ++i) {
      first[i].nameData_ = nullptr;
      first[i].nameSize_ = 0;
    }
    if (!numberStart() || !readNumber(first[0]) || p_ == end_ || *p_ != ',') return back();
    ++p_;
    if (!numberStart() || !readNumber(first[1]) || p_ == end_ || *p_ != ',') return back();
    ++p_;
    bool ascii;
    if (p_ == end_ || *p_ != '"' || !readString(first[2].text_, ascii) || p_ == end_ || *p_ != ']') return back();
    ++p_;
    first[2].kind_ = Kind::string;
    out_ = first + 3;
    out.kind_ = Kind::array;
    close(first, 3, out.array_);
    return true;
  }

  bool readArray(int depth, Node& out) { return readCompactStamp(depth, out) || readAnyArray(depth, out); }

  bool readAnyArray(int depth, Node& out) {
    ++p_;
    skipWhitespace();
    if (p_ == end_) return false;
    Node* const first = out_;
    std::uint32_t count = 0;
    if (*p_ != ']') {
      bool ok = true;
      do {
        skipWhitespace();
        Node* element = next();
        if (element == nullptr) return false;
        element->nameData_ = nullptr;
        element->nameSize_ = 0;
        if (!readMemberValue(depth + 1, *element)) return false;
        ++count;
      } while (separator(']', ok));
      if (!ok) return false;
    } else {
      ++p_;
    }
    out.kind_ = Kind::array;
    close(first, count, out.array_);
    return true;
  }

  bool readObject(int depth, Node& out) {
    ++p_;
    skipWhitespace();
    if (p_ == end_) return false;
    Node* const first = out_;
    std::uint32_t count = 0;
    if (*p_ != '}') {
      std::uint64_t names = 0;
      bool ok = true;
      do {
        skipWhitespace();
        if (p_ == end_ || *p_ != '"') return false;
        std::string_view name;
        bool ascii;
        if (!readString(name, ascii) || !ascii) return false;
        std::uint64_t bit = nameBit(name);
        if (names & bit) {
          for (const Node* n = first; n != out_; n = VaultJSONView::Members::after(n))
            if (platform::sameBytes(n->name(), name)) return false;
        }
        names |= bit;
        skipWhitespace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skipWhitespace();
        Node* value = next();
        if (value == nullptr) return false;
        value->nameData_ = name.data();
        value->nameSize_ = static_cast<std::uint32_t>(name.size());
        if (!readMemberValue(depth + 1, *value)) return false;
        ++count;
      } while (separator('}', ok));
      if (!ok) return false;
    } else {
      ++p_;
    }
    out.kind_ = Kind::object;
    close(first, count, out.object_);
    return true;
  }

  // Plain strings only: an escape is left to VaultJSON. Whether it is all ASCII too.
  [[gnu::always_inline]] bool readString(std::string_view& out, bool& ascii) {
    const unsigned char* start = ++p_;
    const unsigned char* p = start;
    const unsigned char* end = end_;
    ascii = true;
    for (;;) {
      // Sixteen bytes a step while none of them stops the run (most names and values end
      // within the first), then eight.
      while (end - p >= 16) {
        std::uint64_t w0, w1;
        std::memcpy(&w0, p, 8);
        std::memcpy(&w1, p + 8, 8);
        const std::uint64_t stop0 = stringStops(w0), stop1 = stringStops(w1);
        if ((stop0 | stop1) != 0) {
          p += stop0 != 0 ? __builtin_ctzll(stop0) / 8 : 8 + __builtin_ctzll(stop1) / 8;
          goto stopped;
        }
        p += 16;
      }
      while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        std::uint64_t stops = stringStops(word);
        if (stops != 0) {
          p += __builtin_ctzll(stops) / 8;
          break;
        }
        p += 8;
      }
    stopped:
      if (p == end) return false;
      unsigned char c = *p;
      if (c == '"') {
        out = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
        p_ = p + 1;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
      if (c < 0x80) {
        ++p;
        continue;
      }
      std::size_t len = platform::wellFormedUTF8SequenceLength(p, static_cast<std::size_t>(end - p));
      if (len == 0) return false;
      ascii = false;
      p += len;
    }
  }

  [[gnu::always_inline]] bool readNumber(Node& out) {
    const unsigned char* p = p_;
    const bool negative = *p == '-';
    if (negative) ++p;
    const unsigned char* const a = p;
    std::int64_t value = 0;
    if (end_ - p >= 2 && isDigit(p[0]) && !isDigit(p[1])) {
      value = p[0] - '0';  // one digit: a count, a flag or a logical clock
      ++p;
    } else if (end_ - p >= 17) {
      // Sixteen bytes looked at together: how many digits lead, and their value.
      std::uint64_t w0, w1;
      std::memcpy(&w0, p, 8);
      std::memcpy(&w1, p + 8, 8);
      const std::uint64_t stop0 = nonDigits(w0), stop1 = nonDigits(w1);
      if (stop0 != 0) {
        const unsigned d = static_cast<unsigned>(__builtin_ctzll(stop0)) / 8;
        value = static_cast<std::int64_t>(valueOfLeadingDigits(w0, d));
        p += d;
      } else if (stop1 != 0) {
        const unsigned d = static_cast<unsigned>(__builtin_ctzll(stop1)) / 8;
        value = static_cast<std::int64_t>(valueOfEightDigits(w0) * powersOfTen[d] + valueOfLeadingDigits(w1, d));
        p += 8 + d;
      } else {
        value = static_cast<std::int64_t>(valueOfEightDigits(w0) * powersOfTen[8] + valueOfEightDigits(w1));
        p += 16;
        if (*p >= '0' && *p <= '9') return false;  // more than 16 digits
      }
    } else {
      while (p != end_ && *p >= '0' && *p <= '9' && p - a <= 16) value = value * 10 + (*p++ - '0');
    }
    std::size_t digits = static_cast<std::size_t>(p - a);
    if (digits == 0 || digits > 16 || (digits > 1 && *a == '0')) return false;
    if (p != end_ && (*p == '.' || *p == 'e' || *p == 'E')) return false;
    if (value > VaultJSON::maxInteger) return false;
    p_ = p;
    out.kind_ = Kind::integer;
    out.integer_ = negative ? -value : value;
    return true;
  }

  const unsigned char* p_;
  const unsigned char* end_;
  VaultJSONView& view_;
  Node* out_ = nullptr;  // the next free node of the view's list
  Node* outEnd_ = nullptr;
};

namespace {
// The node list of the last view read on this thread, handed to the next: opening a store
// reads thousands of items one after another, each needing a list of about the same size.
thread_local std::vector<Node> spareNodes;
}  // namespace

VaultJSONView::~VaultJSONView() {
  if (nodes_.size() > spareNodes.size() && nodes_.size() <= maxSpareNodes) spareNodes = std::move(nodes_);
}

std::optional<VaultJSONView> VaultJSONView::parse(platform::ByteView bytes) {
  VaultJSONView view;
  view.nodes_ = std::move(spareNodes);
  spareNodes = {};
  if (!VaultJSONViewReader(bytes.data(), bytes.size(), view).run()) return std::nullopt;
  return view;
}

}  // namespace halvo
