/*
 * Reads JSON text into a tree of Value nodes by recursive descent, with one cursor that moves
 * forward through the input. A caller either parses a whole text into a Document or parses one
 * value at the cursor and learns how many bytes it took. Strings without escapes are views into
 * the input, while those with escapes are decoded into the Document's own store, so both must
 * outlive the tree. Malformed input of any kind ends in a plain failure with no position or
 * reason.
 */
#include "vault/VaultCacheJSON.hpp"

#include <cstring>

namespace halvo::cachejson {

// Searches from the back, so with duplicate keys the last one wins: {"a":1,"a":2} gives 2 for "a".
// The key.empty() test comes before the first-character comparison because an empty key has no
// character 0. The pointer refers into items and lasts only as long as that vector is unchanged.
const Value* Value::find(std::string_view key) const {
  if (type != Type::object) return nullptr;
  for (std::size_t i = keys.size(); i-- > 0;)
    if (keys[i].size() == key.size() && (key.empty() || (keys[i][0] == key[0] && keys[i] == key))) return &items[i];
  return nullptr;
}

namespace {

// Bounds the recursion, so deeply nested input fails instead of exhausting the stack. The root is
// at depth 0 and a value at depth 512 is still accepted.
constexpr int maxDepth = 512;

// Good for one parse: a failure returns at once and leaves the cursor and both stacks where they
// were.
class Parser {
 public:
  Parser(std::string_view text, Document& doc) : p_(text.data()), end_(text.data() + text.size()), doc_(doc) {}

  bool parseDocument() {
    if (!value(doc_.root, 0)) return false;
    skipSpace();
    return p_ == end_;
  }

  // The count includes white space before the value but not after it, so " 12 ," gives 3.
  std::optional<std::size_t> parseOne(Value& out, int depth) {
    const char* start = p_;
    if (!value(out, depth)) return std::nullopt;
    return static_cast<std::size_t>(p_ - start);
  }

 private:
  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Checks the remaining length first, so memcmp stays inside the input. What follows the word is
  // left to the caller: "truex" matches here and fails when the x is met.
  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  // Expects out to be a fresh Value: "false" sets just the type, and an empty object or array
  // returns without touching keys or items.
  bool value(Value& out, int depth) {
    if (depth > maxDepth) return false;
    skipSpace();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': out.type = Value::Type::string; return string(out.text);
      case 't': out.type = Value::Type::boolean; out.boolean = true; return literal("true", 4);
      case 'f': out.type = Value::Type::boolean; return literal("false", 5);
      case 'n': out.type = Value::Type::null; return literal("null", 4);
      default: return number(out);
    }
  }

  // Members and elements collect on shared stacks, so each object and array is made once
  // at its final size.
  bool object(Value& out, int depth) {
    out.type = Value::Type::object;
    ++p_;
    skipSpace();
    if (p_ < end_ && *p_ == '}') return ++p_, true;
    // Marks are indexes, not iterators, because nested values push onto the same stacks and may
    // reallocate them. In {"a":1,"b":[2,3]} the inner array starts at mark 1, stacks 2 and 3, and
    // takes them off again before "b" is pushed, so the object finds just its own two values above
    // mark 0.
    const std::size_t mark = keyStack_.size();
    const std::size_t valueMark = valueStack_.size();
    while (true) {
      skipSpace();
      if (p_ == end_ || *p_ != '"') return false;
      std::string_view key;
      if (!string(key)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      Value member;
      if (!value(member, depth + 1)) return false;
      keyStack_.push_back(key);
      valueStack_.push_back(std::move(member));
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        // The next round demands a quote, so a trailing comma as in {"a":1,} is refused.
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        take(valueMark, out);
        out.keys.assign(keyStack_.begin() + static_cast<std::ptrdiff_t>(mark), keyStack_.end());
        keyStack_.resize(mark);
        return true;
      }
      return false;
    }
  }

  bool array(Value& out, int depth) {
    out.type = Value::Type::array;
    ++p_;
    skipSpace();
    if (p_ < end_ && *p_ == ']') return ++p_, true;
    const std::size_t mark = valueStack_.size();
    while (true) {
      Value element;
      if (!value(element, depth + 1)) return false;
      valueStack_.push_back(std::move(element));
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        take(mark, out);
        return true;
      }
      return false;
    }
  }

  // Moves the values stacked since mark into out's items.
  void take(std::size_t mark, Value& out) {
    auto first = valueStack_.begin() + static_cast<std::ptrdiff_t>(mark);
    out.items.assign(std::make_move_iterator(first), std::make_move_iterator(valueStack_.end()));
    valueStack_.erase(first, valueStack_.end());
  }

  // Fractions, exponents and integers beyond 64 bits are checked for syntax but their value is not
  // kept. Non-negative integers, and -0, come out as unsignedInteger; integer is used only below
  // zero.
  bool number(Value& out) {
    const char* start = p_;
    bool negative = false;
    if (p_ < end_ && *p_ == '-') negative = true, ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    bool overflow = false;
    std::uint64_t magnitude = 0;
    // A leading zero stands alone: "01" stops after the 0, and the 1 then fails as an unexpected
    // character in the caller.
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        std::uint64_t digit = static_cast<std::uint64_t>(*p_ - '0');
        // Tests before multiplying, so magnitude never wraps. At 1844674407370955161 a further 5
        // still fits, giving UINT64_MAX, while a 6 sets overflow.
        if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
        else magnitude = magnitude * 10 + digit;
        ++p_;
      }
    }
    bool fraction = false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      fraction = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      fraction = true;
    }
    (void)start;
    if (fraction || overflow || (negative && magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1)) {
      out.type = Value::Type::floating;  // no integer field accepts it
    } else if (negative && magnitude != 0) {
      out.type = Value::Type::integer;
      // Negating while unsigned avoids signed overflow for the lowest value, whose magnitude 2^63
      // has no positive int64_t.
      out.integer = static_cast<std::int64_t>(0 - magnitude);
    } else {
      out.type = Value::Type::unsignedInteger;
      out.unsignedInteger = magnitude;
    }
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex(p_[i]);
      if (h < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  // One UTF-8 sequence starting at p_ (a byte of 0x80 or more); false when malformed.
  bool utf8Sequence() {
    auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    unsigned char c = b(0);
    std::ptrdiff_t n;
    std::uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, min = 0x10000;
    else return false;
    if (end_ - p_ < n) return false;
    for (std::ptrdiff_t i = 1; i < n; ++i) {
      if ((b(i) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b(i) & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end. C0 80 decodes to 0, below
    // the two-byte minimum 0x80, and fails; E2 82 AC gives 0x20AC and passes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p_ += n;
    return true;
  }

  static void appendUTF8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
      s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Eight bytes at a time: whether any is '"', '\\', below 0x20 or 0x80 and up.
  static bool hasStop(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto zeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    std::uint64_t quote = zeroByte(w ^ (ones * '"'));
    std::uint64_t slash = zeroByte(w ^ (ones * '\\'));
    std::uint64_t control = (w - ones * 0x20) & ~w;  // a byte below 0x20 (or 0x80 and up)
    return ((quote | slash | control | w) & highs) != 0;
  }

  bool string(std::string_view& out) {
    ++p_;  // the opening quote
    const char* start = p_;
    // Fast path: plain ASCII up to the closing quote stays a view into the input.
    while (end_ - p_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p_, 8);
      // The cursor stays at the start of this word, and the byte loop below finds which byte
      // stopped it.
      if (hasStop(word)) break;
      p_ += 8;
    }
    while (p_ < end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      // Only an escape forces a copy; valid UTF-8 beyond ASCII stays in the view.
      if (c == '\\') break;
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8Sequence()) return false;
      } else {
        ++p_;
      }
    }
    if (p_ == end_) return false;
    // Copies what was passed so far, then decoding continues from the backslash. Views point into
    // this string, so the store must not move earlier strings when it grows.
    std::string& s = doc_.decoded.emplace_back(start, static_cast<std::size_t>(p_ - start));
    while (p_ < end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        // Taken after the last append, since growing s could move its characters.
        out = s;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const char* from = p_;
        if (!utf8Sequence()) return false;
        s.append(from, static_cast<std::size_t>(p_ - from));
        continue;
      }
      if (c != '\\') {
        s.push_back(static_cast<char>(c));
        ++p_;
        continue;
      }
      if (++p_ == end_) return false;
      char e = *p_++;
      switch (e) {
        case '"': s.push_back('"'); break;
        case '\\': s.push_back('\\'); break;
        case '/': s.push_back('/'); break;
        case 'b': s.push_back('\b'); break;
        case 'f': s.push_back('\f'); break;
        case 'n': s.push_back('\n'); break;
        case 'r': s.push_back('\r'); break;
        case 't': s.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          appendUTF8(s, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  const char* p_;
  const char* end_;
  Document& doc_;
  std::vector<Value> valueStack_;
  std::vector<std::string_view> keyStack_;
};

}  // namespace

std::optional<Document> parse(std::string_view text) {
  Document doc;
  Parser parser(text, doc);
  if (!parser.parseDocument()) return std::nullopt;
  return doc;
}

// The depth passed in counts toward the nesting limit, so a caller already inside a structure
// gives its own level. Decoded strings are added to doc, whose root is not touched. On failure out
// may be partly filled.
std::optional<std::size_t> parseValue(std::string_view text, int depth, Value& out, Document& doc) {
  Parser parser(text, doc);
  return parser.parseOne(out, depth);
}

}  // namespace halvo::cachejson
