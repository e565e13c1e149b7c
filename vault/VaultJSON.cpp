/*
 * Parses vault JSON text into VaultJSON values, looks into and compares them, and writes them back
 * as compact text. parse() hands the bytes to a one-use VaultJSONReader, which checks the UTF-8 of
 * the whole text, then descends recursively and stops at the first error, returned as a kind and a
 * byte offset. Numbers are integers of limited size, and object members keep their order. Names
 * and texts compare by canonical form, with a shortcut for ASCII names. encode() and encodedSize()
 * walk the same tree and must agree byte for byte, so a change to escaping belongs in both.
 */
#include "vault/VaultJSON.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_set>

#include "platform/Result.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using platform::Bytes;
using platform::ByteView;

std::string VaultJSONError::description() const {
  auto at = [this](const char* text) { return std::string(text) + std::to_string(offset); };
  switch (kind) {
    case Kind::unexpectedCharacter: return at("unexpected character at byte ");
    case Kind::notAnInteger: return at("a number that is not an integer at byte ");
    case Kind::integerOutOfRange: return at("an integer beyond 2^53 - 1 at byte ");
    case Kind::trailingBytes: return at("trailing bytes from byte ");
    case Kind::badEscape: return at("bad escape at byte ");
    case Kind::controlCharacterInString: return at("control character in a string at byte ");
    // The kinds from here on print no offset, because the reader leaves theirs at 0.
    case Kind::notUTF8: return "not UTF-8";
    case Kind::unexpectedEnd: return "ends early";
    case Kind::duplicateKey: return "duplicate key";
    case Kind::tooDeep: return "nested too deep";
  }
  return "ends early";
}

// The in_place_index numbers here and below are positions in the variant: kind() switches on the
// same numbers and the reader emplaces by them, so reordering the alternatives means changing all
// three.
VaultJSON VaultJSON::boolean(bool value) { return VaultJSON(std::in_place_index<1>, value); }
VaultJSON VaultJSON::integer(std::int64_t value) { return VaultJSON(std::in_place_index<2>, value); }
VaultJSON VaultJSON::text(std::string value) { return VaultJSON(std::in_place_index<3>, std::move(value)); }
VaultJSON VaultJSON::array(Array elements) {
  return VaultJSON(std::in_place_index<4>, std::make_shared<const Array>(std::move(elements)));
}
// Keeps the members in the order given and does not look for repeated names; with a repeat,
// member() finds the first.
VaultJSON VaultJSON::object(Object members) {
  // Worked out before the members are moved away. An empty object counts as ASCII.
  bool ascii = std::all_of(members.begin(), members.end(), [](const Member& m) { return platform::isAscii(m.first); });
  return VaultJSON(std::in_place_index<5>, std::make_shared<const ObjectBox>(ObjectBox{std::move(members), ascii}));
}

VaultJSON::Kind VaultJSON::kind() const {
  switch (value_.index()) {
    case 1: return Kind::boolean;
    case 2: return Kind::integer;
    case 3: return Kind::string;
    case 4: return Kind::array;
    case 5: return Kind::object;
    default: return Kind::null;
  }
}

// The as...() getters convert nothing: asking integer 1 for a bool gives nullopt, and a getter
// that returns a pointer gives nullptr for another kind.
std::optional<bool> VaultJSON::asBool() const {
  if (auto* b = std::get_if<bool>(&value_)) return *b;
  return std::nullopt;
}
std::optional<std::int64_t> VaultJSON::asInt() const {
  if (auto* i = std::get_if<std::int64_t>(&value_)) return *i;
  return std::nullopt;
}
const std::string* VaultJSON::asString() const { return std::get_if<std::string>(&value_); }
const VaultJSON::Array* VaultJSON::asArray() const {
  if (auto* a = std::get_if<std::shared_ptr<const Array>>(&value_)) return a->get();
  return nullptr;
}
const VaultJSON::Object* VaultJSON::asObject() const {
  if (auto* o = std::get_if<std::shared_ptr<const ObjectBox>>(&value_)) return &(*o)->members;
  return nullptr;
}

// Searches from the first member on, and gives nullptr both for a missing name and for a value
// that is not an object. The byte comparison needs the key to be ASCII as well as the names: the
// Kelvin sign U+212A, for one, has plain "K" as its canonical form, so a non-ASCII key can still
// match an ASCII name. The pointer leads into the shared object and is good only while some value
// holds that object.
const VaultJSON* VaultJSON::member(std::string_view key) const {
  auto* box = std::get_if<std::shared_ptr<const ObjectBox>>(&value_);
  if (box == nullptr) return nullptr;
  const ObjectBox& object = **box;
  // ASCII texts are their own canonical form: equal only when their bytes are.
  if (object.asciiNames && platform::isAscii(key)) {
    for (const auto& [name, value] : object.members)
      if (platform::sameBytes(name, key)) return &value;
    return nullptr;
  }
  for (const auto& [name, value] : object.members)
    if (platform::canonicallyEqual(name, key)) return &value;
  return nullptr;
}

bool operator==(const VaultJSON& a, const VaultJSON& b) {
  // Past this line both sides hold the same alternative, so the getters below can be dereferenced
  // without a check.
  if (a.value_.index() != b.value_.index()) return false;
  switch (a.kind()) {
    case VaultJSON::Kind::null: return true;
    case VaultJSON::Kind::boolean: return *a.asBool() == *b.asBool();
    case VaultJSON::Kind::integer: return *a.asInt() == *b.asInt();
    // Texts in different bytes can be equal here, such as an accented letter as one code point or
    // as letter plus combining mark. Equal values may therefore encode to different bytes.
    case VaultJSON::Kind::string: return platform::canonicallyEqual(*a.asString(), *b.asString());
    case VaultJSON::Kind::array: {
      const auto* x = a.asArray();
      const auto* y = b.asArray();
      // Two values that share one array are equal without a walk through it; objects take the same
      // shortcut below.
      if (x == y) return true;
      return *x == *y;
    }
    case VaultJSON::Kind::object: {
      const auto* x = a.asObject();
      const auto* y = b.asObject();
      if (x == y) return true;
      if (x->size() != y->size()) return false;
      // Members are compared by position, so order counts: {"a":1,"b":2} and {"b":2,"a":1} are not
      // equal.
      for (std::size_t i = 0; i < x->size(); ++i) {
        if (!platform::canonicallyEqual((*x)[i].first, (*y)[i].first)) return false;
        if (!((*x)[i].second == (*y)[i].second)) return false;
      }
      return true;
    }
  }
  return false;
}

// ---- Reader -------------------------------------------------------------------------

namespace {
// Depth counts from 0 at the outermost value, so 32 levels are read. The limit holds for plain
// values too: 32 nested arrays pass if the innermost is empty, but a number inside it would be at
// depth 32 and is refused. It also bounds the recursion on the call stack.
constexpr int maxDepthIndex = 31;

// Eight bytes at a time: whether any is '"', '\\' or below 0x20.
inline bool hasStringStop(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto zeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  std::uint64_t quote = zeroByte(w ^ (ones * '"'));
  std::uint64_t slash = zeroByte(w ^ (ones * '\\'));
  std::uint64_t control = (w - ones * 0x20) & ~w & highs;  // a byte below 0x20
  return (quote | slash | control) != 0;
}
}  // namespace

// Reads one text, once. Each read method starts with pos_ on the first byte of its value and, on
// success, leaves it just past the last. On failure it returns false with error_ set and may leave
// half-read data in `out` and on the stacks, so callers must pass the false straight up.
class VaultJSONReader {
 public:
  VaultJSONReader(const unsigned char* data, std::size_t size) : s_(data), n_(size) {}

  platform::Result<VaultJSON, VaultJSONError> run() {
    // Checked once for the whole text, so readString can copy runs of bytes as they are.
    if (!platform::isValidUTF8(std::string_view(reinterpret_cast<const char*>(s_), n_))) return std::unexpected(VaultJSONError{VaultJSONError::Kind::notUTF8, 0});
    skipWhitespace();
    VaultJSON value;
    if (!readValue(0, value)) return std::unexpected(error_);
    skipWhitespace();
    // One value must fill the text: "1 2" stops here with offset 2.
    if (pos_ != n_) return std::unexpected(VaultJSONError{VaultJSONError::Kind::trailingBytes, off(pos_)});
    return value;
  }

 private:
  static std::int64_t off(std::size_t p) { return static_cast<std::int64_t>(p); }

  // Returns false so that a caller can set the error and leave in one statement.
  bool fail(VaultJSONError::Kind kind, std::size_t at = 0) {
    error_ = VaultJSONError{kind, off(at)};
    return false;
  }

  bool atEnd() const { return pos_ >= n_; }

  void skipWhitespace() {
    while (pos_ < n_) {
      unsigned char c = s_[pos_];
      if (c != 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) break;
      ++pos_;
    }
  }

  // Moves past the bytes that match, so a mismatch is reported at the exact byte: "trxe" fails at
  // the x. What follows the word is left to the caller.
  bool expectLiteral(std::string_view literal) {
    for (char ch : literal) {
      if (atEnd()) return fail(VaultJSONError::Kind::unexpectedEnd);
      if (s_[pos_] != static_cast<unsigned char>(ch)) return fail(VaultJSONError::Kind::unexpectedCharacter, pos_);
      ++pos_;
    }
    return true;
  }

  // The first byte alone decides the kind of value. `out` must be newly made, since the null case
  // writes nothing to it and relies on it being null already.
  bool readValue(int depth, VaultJSON& out) {
    if (depth > maxDepthIndex) return fail(VaultJSONError::Kind::tooDeep);
    if (atEnd()) return fail(VaultJSONError::Kind::unexpectedEnd);
    unsigned char c = s_[pos_];
    switch (c) {
      case '"': {
        auto& text = out.value_.emplace<std::string>();
        return readString(text);
      }
      case '[': return readArray(depth, out);
      case '{': return readObject(depth, out);
      case 't':
        if (!expectLiteral("true")) return false;
        out.value_.emplace<bool>(true);
        return true;
      case 'f':
        if (!expectLiteral("false")) return false;
        out.value_.emplace<bool>(false);
        return true;
      case 'n':
        return expectLiteral("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return readNumber(out);
        return fail(VaultJSONError::Kind::unexpectedCharacter, pos_);
    }
  }

  // Elements and members collect on shared stacks, so each array and object is made once at
  // its final size.
  bool readArray(int depth, VaultJSON& out) {
    ++pos_;
    skipWhitespace();
    if (atEnd()) return fail(VaultJSONError::Kind::unexpectedEnd);
    if (s_[pos_] == ']') {
      ++pos_;
      out = VaultJSON::array({});
      return true;
    }
    // Nested arrays push onto the same stack, above this mark. For [1,[2,3]] the outer mark is 0
    // and the inner one 1; the inner array takes 2 and 3 off again before the outer loop pushes
    // it, which leaves exactly two elements above mark 0.
    const std::size_t mark = elements_.size();
    for (;;) {
      skipWhitespace();
      VaultJSON element;
      if (!readValue(depth + 1, element)) return false;
      elements_.push_back(std::move(element));
      skipWhitespace();
      if (atEnd()) return fail(VaultJSONError::Kind::unexpectedEnd);
      unsigned char c = s_[pos_++];
      // After a comma another value must follow, so "[1,]" fails at the bracket.
      if (c == ',') continue;
      if (c == ']') break;
      return fail(VaultJSONError::Kind::unexpectedCharacter, pos_ - 1);
    }
    // Taken after the loop, because a push_back, here or in a nested array, can move the vector's
    // storage and invalidate iterators.
    auto first = elements_.begin() + static_cast<std::ptrdiff_t>(mark);
    out.value_.emplace<4>(std::make_shared<const VaultJSON::Array>(std::make_move_iterator(first),
                                                                   std::make_move_iterator(elements_.end())));
    // Brings the stack back to the mark, which the enclosing array depends on to find only its own
    // elements.
    elements_.erase(first, elements_.end());
    return true;
  }

  // Works like readArray, with the members on their own stack, and also refuses a repeated key
  // before its value is read. Keys are held to be the same by canonical form, as in member().
  bool readObject(int depth, VaultJSON& out) {
    ++pos_;
    skipWhitespace();
    if (atEnd()) return fail(VaultJSONError::Kind::unexpectedEnd);
    if (s_[pos_] == '}') {
      ++pos_;
      out = VaultJSON::object({});
      return true;
    }
    const std::size_t mark = members_.size();
    // While every key is ASCII and there are few, a repeat is a byte-equal earlier key;
    // after that, the canonical forms of all keys go in a set.
    constexpr std::size_t fewKeys = 32;
    bool fewAscii = true;
    bool allAscii = true;
    std::unordered_set<std::string> seenSet;
    for (;;) {
      skipWhitespace();
      if (atEnd()) return fail(VaultJSONError::Kind::unexpectedEnd);
      if (s_[pos_] != '"') return fail(VaultJSONError::Kind::unexpectedCharacter, pos_);
      std::string key;
      if (!readString(key)) return false;
      const std::size_t count = members_.size() - mark;
      const bool ascii = platform::isAscii(key);
      allAscii = allAscii && ascii;
      // The first 32 keys are compared one by one. The 33rd, or the first non-ASCII key before it,
      // moves the object over to the set for good.
      if (fewAscii && ascii && count < fewKeys) {
        for (std::size_t i = mark; i < members_.size(); ++i)
          if (platform::sameBytes(members_[i].first, key)) return fail(VaultJSONError::Kind::duplicateKey);
      } else {
        if (fewAscii) {
          fewAscii = false;
          // The earlier names go in without canonicalForm because they are all ASCII at this
          // point.
          for (std::size_t i = mark; i < members_.size(); ++i) seenSet.insert(members_[i].first);
        }
        if (!seenSet.insert(platform::canonicalForm(key)).second) return fail(VaultJSONError::Kind::duplicateKey);
      }
      skipWhitespace();
      if (!expectLiteral(":")) return false;
      skipWhitespace();
      VaultJSON value;
      if (!readValue(depth + 1, value)) return false;
      members_.emplace_back(std::move(key), std::move(value));
      skipWhitespace();
      if (atEnd()) return fail(VaultJSONError::Kind::unexpectedEnd);
      unsigned char c = s_[pos_++];
      if (c == ',') continue;
      if (c == '}') break;
      return fail(VaultJSONError::Kind::unexpectedCharacter, pos_ - 1);
    }
    auto first = members_.begin() + static_cast<std::ptrdiff_t>(mark);
    // allAscii is handed over from the loop, so the names need not be scanned again as
    // VaultJSON::object() does.
    out.value_.emplace<5>(std::make_shared<const VaultJSON::ObjectBox>(VaultJSON::ObjectBox{
        VaultJSON::Object(std::make_move_iterator(first), std::make_move_iterator(members_.end())), allAscii}));
    members_.erase(first, members_.end());
    return true;
  }

  static int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool readHex4(std::size_t escapeAt, std::uint32_t& unit) {
    if (n_ - pos_ < 4) return fail(VaultJSONError::Kind::unexpectedEnd);
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      int d = hexDigit(s_[pos_ + k]);
      if (d < 0) return fail(VaultJSONError::Kind::badEscape, escapeAt);
      unit = unit * 16 + static_cast<std::uint32_t>(d);
    }
    pos_ += 4;
    return true;
  }

  // Writes one code point as one to four bytes: U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC.
  // The caller must not pass a surrogate; readString refuses lone ones and joins pairs first.
  static void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Starts on the opening quote, which both callers have checked, and appends the unescaped text
  // to `out`. Each round copies a run of plain bytes, then handles the quote, control byte or
  // escape that ended it.
  bool readString(std::string& out) {
    ++pos_;
    for (;;) {
      // Copy the run of plain bytes at once.
      std::size_t start = pos_;
      // pos_ does not go beyond n_, so the unsigned difference cannot wrap. The loop ends at a
      // word with a stop in it or with under eight bytes left, and the byte loop after it finds
      // the exact place.
      while (n_ - pos_ >= 8) {
        std::uint64_t word;
        std::memcpy(&word, s_ + pos_, 8);
        if (hasStringStop(word)) break;
        pos_ += 8;
      }
      while (pos_ < n_) {
        unsigned char c = s_[pos_];
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      out.append(reinterpret_cast<const char*>(s_ + start), pos_ - start);
      if (atEnd()) return fail(VaultJSONError::Kind::unexpectedEnd);
      std::size_t p = pos_;
      unsigned char b = s_[p];
      if (b == '"') {
        ++pos_;
        return true;
      }
      if (b < 0x20) return fail(VaultJSONError::Kind::controlCharacterInString, p);
      // An escape.
      if (p + 1 >= n_) return fail(VaultJSONError::Kind::unexpectedEnd);
      unsigned char e = s_[p + 1];
      // Set past the escape before the switch, because readHex4 reads from pos_; p stays on the
      // backslash for error offsets.
      pos_ = p + 2;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\x08'); break;
        case 'f': out.push_back('\x0C'); break;
        case 'n': out.push_back('\x0A'); break;
        case 'r': out.push_back('\x0D'); break;
        case 't': out.push_back('\x09'); break;
        case 'u': {
          std::uint32_t u = 0;
          if (!readHex4(p, u)) return false;
          // A high surrogate has to be followed at once by an escaped low one. For D83D and DE00
          // the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, a single code point. A half on
          // its own is refused, as it has no valid UTF-8 form.
          if (u >= 0xD800 && u <= 0xDBFF) {
            if (n_ - pos_ < 2 || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
              return fail(VaultJSONError::Kind::badEscape, p);
            pos_ += 2;
            std::uint32_t v = 0;
            if (!readHex4(p, v)) return false;
            if (v < 0xDC00 || v > 0xDFFF) return fail(VaultJSONError::Kind::badEscape, p);
            appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return fail(VaultJSONError::Kind::badEscape, p);
          } else {
            appendUTF8(out, u);
          }
          break;
        }
        default: return fail(VaultJSONError::Kind::badEscape, p);
      }
    }
  }

  // Takes an optional minus and decimal digits. "-0" is accepted and becomes plain 0, so it is
  // written back without the sign.
  bool readNumber(VaultJSON& out) {
    std::size_t s = pos_;
    bool negative = false;
    if (s_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    std::size_t a = pos_;
    while (pos_ < n_ && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    std::size_t e = pos_;
    std::size_t digits = e - a;
    if (digits == 0) return fail(VaultJSONError::Kind::unexpectedCharacter, a);
    // "0" passes and "01" does not, which leaves one spelling for each positive integer.
    if (digits > 1 && s_[a] == '0') return fail(VaultJSONError::Kind::unexpectedCharacter, a);
    // Tested before the length, so a long number with a fraction is reported as not an integer and
    // not as out of range.
    if (e < n_ && (s_[e] == '.' || s_[e] == 'e' || s_[e] == 'E'))
      return fail(VaultJSONError::Kind::notAnInteger, s);
    // Sixteen digits stay below 10^16 and cannot overflow the int64 sum; the exact limit is tested
    // after it. Both signs share that limit, as `value` is still the magnitude there.
    if (digits > 16) return fail(VaultJSONError::Kind::integerOutOfRange, s);
    std::int64_t value = 0;
    for (std::size_t k = a; k < e; ++k) value = value * 10 + (s_[k] - '0');
    if (value > VaultJSON::maxInteger) return fail(VaultJSONError::Kind::integerOutOfRange, s);
    out.value_.emplace<std::int64_t>(negative ? -value : value);
    return true;
  }

  const unsigned char* s_;
  std::size_t n_;
  std::size_t pos_ = 0;
  VaultJSONError error_;
  // Stacks shared by every nesting level; each level owns the part above its own mark.
  std::vector<VaultJSON> elements_;
  std::vector<VaultJSON::Member> members_;
};

namespace {

void encodeString(Bytes& out, const std::string& text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case 0x08: out.push_back('\\'); out.push_back('b'); break;
      case 0x09: out.push_back('\\'); out.push_back('t'); break;
      case 0x0A: out.push_back('\\'); out.push_back('n'); break;
      case 0x0C: out.push_back('\\'); out.push_back('f'); break;
      case 0x0D: out.push_back('\\'); out.push_back('r'); break;
      case 0x22: out.push_back('\\'); out.push_back('"'); break;
      case 0x5C: out.push_back('\\'); out.push_back('\\'); break;
      default:
        if (c < 0x20) {
          const unsigned char esc[6] = {'\\', 'u', '0', '0', static_cast<unsigned char>(hex[c >> 4]),
                                        static_cast<unsigned char>(hex[c & 0xF])};
          out.insert(out.end(), esc, esc + 6);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

// The bytes need to live only for this call: the result holds its own copies of the texts.
platform::Result<VaultJSON, VaultJSONError> VaultJSON::parse(ByteView bytes) {
  return VaultJSONReader(bytes.data(), bytes.size()).run();
}

platform::Result<VaultJSON, VaultJSONError> VaultJSON::parse(std::string_view bytes) {
  return VaultJSONReader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()).run();
}

// Appends to `out` and keeps what is there, which lets nested values write into one buffer. No
// spaces are added and members go out in stored order.
void VaultJSON::encode(Bytes& out) const {
  switch (kind()) {
    case Kind::null: out.insert(out.end(), {'n', 'u', 'l', 'l'}); return;
    case Kind::boolean:
      if (*asBool())
        out.insert(out.end(), {'t', 'r', 'u', 'e'});
      else
        out.insert(out.end(), {'f', 'a', 'l', 's', 'e'});
      return;
    case Kind::integer: {
      // Enough for any int64, whose longest form is 20 characters with the sign. to_chars writes
      // no terminator, so the end comes from result.ptr.
      char buffer[24];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, *asInt());
      out.insert(out.end(), buffer, result.ptr);
      return;
    }
    case Kind::string: encodeString(out, *asString()); return;
    case Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : *asArray()) {
        if (!first) out.push_back(',');
        first = false;
        element.encode(out);
      }
      out.push_back(']');
      return;
    }
    case Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : *asObject()) {
        if (!first) out.push_back(',');
        first = false;
        encodeString(out, key);
        out.push_back(':');
        value.encode(out);
      }
      out.push_back('}');
      return;
    }
  }
}

// Gives the length encodeString would write, both quotes included: "a" and a line feed make 2 + 1
// + 2 = 5.
std::size_t VaultJSON::encodedTextSize(std::string_view text) {
  std::size_t n = 2;
  std::size_t i = 0;
  // Eight bytes at a time while none needs an escape (no control byte, '"' or '\\').
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  // At the first word that needs an escape the loop ends for good with i at that word's start, so
  // the byte loop counts the word and the rest of the text, and nothing is counted twice.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    auto zeroByte = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
    std::uint64_t control = (w - 0x20 * ones) & ~w & highs;  // a byte below 0x20
    if ((control | zeroByte(w ^ (0x22 * ones)) | zeroByte(w ^ (0x5C * ones))) != 0) break;
    n += 8;
  }
  for (unsigned char c : text.substr(i)) {
    switch (c) {
      case 0x08: case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x22: case 0x5C: n += 2; break;
      default: n += c < 0x20 ? 6 : 1;
    }
  }
  return n;
}

std::size_t VaultJSON::encodedIntegerSize(std::int64_t value) {
  char buffer[24];
  return static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
}

// Computes the length of encoded() without building it. [1,true] gives 2 brackets, 1 comma, 1 and
// 4, so 8.
std::size_t VaultJSON::encodedSize() const {
  switch (kind()) {
    case Kind::null: return 4;
    case Kind::boolean: return *asBool() ? 4 : 5;
    case Kind::integer: return encodedIntegerSize(*asInt());
    case Kind::string: return encodedTextSize(*asString());
    case Kind::array: {
      const auto& elements = *asArray();
      // The empty case is set apart because size() - 1 would wrap around and make the sum 1 where
      // "[]" takes 2.
      std::size_t n = 2 + (elements.empty() ? 0 : elements.size() - 1);
      for (const auto& element : elements) n += element.encodedSize();
      return n;
    }
    case Kind::object: {
      const auto& members = *asObject();
      std::size_t n = 2 + (members.empty() ? 0 : members.size() - 1);
      // The 1 is the colon: {"a":10} comes to 2 + 3 + 1 + 2 = 8.
      for (const auto& [key, value] : members) n += encodedTextSize(key) + 1 + value.encodedSize();
      return n;
    }
  }
  return 0;
}

Bytes VaultJSON::encoded() const {
  Bytes out;
  encode(out);
  return out;
}

std::string VaultJSON::encodedString() const {
  Bytes out = encoded();
  return std::string(out.begin(), out.end());
}

}  // namespace halvo
