#include "vault/VaultJSONView.hpp"

#include <cstring>

#include "vault/UnicodeText.hpp"

namespace halvo {

using Node = VaultJSONView::Node;
using Kind = VaultJSON::Kind;

const Node* Node::member(std::string_view key) const {
  if (kind_ != Kind::object) return nullptr;
  for (const Node* n = object_.first_; n != object_.first_ + object_.count_; ++n)
    if (sameBytes(n->name_, key)) return n;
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
      for (const Node* n = object_.first_; n != object_.first_ + object_.count_; ++n)
        members.emplace_back(std::string(n->name_), n->toVaultJSON());
      return VaultJSON::object(std::move(members));
    }
  }
  return VaultJSON::null();
}

// The grammar and limits of VaultJSON's reader; anything it would refuse, and anything
// outside the plain part, ends the read with nothing.
class VaultJSONViewReader {
 public:
  VaultJSONViewReader(const unsigned char* s, std::size_t n, VaultJSONView& view) : s_(s), n_(n), view_(view) {}

  bool run() {
    if (!isWellFormedUTF8(s_, n_)) return false;
    view_.nodes_.reserve(n_ / 12 + 4);
    stack_.clear();
    skipWhitespace();
    Node root;
    if (!readValue(0, root)) return false;
    skipWhitespace();
    if (pos_ != n_) return false;
    view_.nodes_.push_back(root);
    // Runs were placed by index while the list grew; point at them now it is final.
    Node* base = view_.nodes_.data();
    for (auto& node : view_.nodes_) {
      if (node.kind_ == Kind::array) node.array_.first_ = base + node.run_;
      if (node.kind_ == Kind::object) node.object_.first_ = base + node.run_;
    }
    return true;
  }

 private:
  static constexpr int maxDepthIndex = 31;

  void skipWhitespace() {
    while (pos_ < n_) {
      unsigned char c = s_[pos_];
      if (c != 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) break;
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    if (n_ - pos_ < word.size() || std::memcmp(s_ + pos_, word.data(), word.size()) != 0) return false;
    pos_ += word.size();
    return true;
  }

  bool readValue(int depth, Node& out) {
    if (depth > maxDepthIndex || pos_ >= n_) return false;
    switch (s_[pos_]) {
      case '"': {
        std::string_view text;
        if (!readString(text)) return false;
        out.kind_ = Kind::string;
        out.text_ = text;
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

  // Moves the members stacked since mark into one run of the list; its start and length.
  std::pair<std::size_t, std::size_t> place(std::size_t mark) {
    std::size_t first = view_.nodes_.size();
    view_.nodes_.insert(view_.nodes_.end(), stack_.begin() + static_cast<std::ptrdiff_t>(mark), stack_.end());
    std::size_t count = stack_.size() - mark;
    stack_.resize(mark);
    return {first, count};
  }

  bool readArray(int depth, Node& out) {
    out.kind_ = Kind::array;
    ++pos_;
    skipWhitespace();
    if (pos_ >= n_) return false;
    const std::size_t mark = stack_.size();
    if (s_[pos_] != ']') {
      // One node reused for every element: each read sets what its kind uses.
      Node element;
      for (;;) {
        skipWhitespace();
        if (!readValue(depth + 1, element)) return false;
        stack_.push_back(element);
        skipWhitespace();
        if (pos_ >= n_) return false;
        unsigned char c = s_[pos_++];
        if (c == ',') continue;
        if (c == ']') break;
        return false;
      }
    } else {
      ++pos_;
    }
    auto [first, count] = place(mark);
    out.run_ = first;
    out.array_.count_ = count;
    return true;
  }

  bool readObject(int depth, Node& out) {
    out.kind_ = Kind::object;
    ++pos_;
    skipWhitespace();
    if (pos_ >= n_) return false;
    const std::size_t mark = stack_.size();
    if (s_[pos_] != '}') {
      Node value;
      for (;;) {
        skipWhitespace();
        if (pos_ >= n_ || s_[pos_] != '"') return false;
        std::string_view name;
        if (!readString(name) || !isAscii(name)) return false;
        for (std::size_t i = mark; i < stack_.size(); ++i)
          if (sameBytes(stack_[i].name_, name)) return false;
        skipWhitespace();
        if (pos_ >= n_ || s_[pos_] != ':') return false;
        ++pos_;
        skipWhitespace();
        if (!readValue(depth + 1, value)) return false;
        value.name_ = name;
        stack_.push_back(value);
        skipWhitespace();
        if (pos_ >= n_) return false;
        unsigned char c = s_[pos_++];
        if (c == ',') continue;
        if (c == '}') break;
        return false;
      }
    } else {
      ++pos_;
    }
    auto [first, count] = place(mark);
    out.run_ = first;
    out.object_.count_ = count;
    return true;
  }

  // Plain strings only: an escape is left to VaultJSON.
  bool readString(std::string_view& out) {
    std::size_t start = ++pos_;
    while (pos_ < n_) {
      unsigned char c = s_[pos_];
      if (c == '"') {
        out = std::string_view(reinterpret_cast<const char*>(s_ + start), pos_ - start);
        ++pos_;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
      ++pos_;
    }
    return false;
  }

  bool readNumber(Node& out) {
    bool negative = false;
    if (s_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    std::size_t a = pos_;
    while (pos_ < n_ && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    std::size_t digits = pos_ - a;
    if (digits == 0 || digits > 16 || (digits > 1 && s_[a] == '0')) return false;
    if (pos_ < n_ && (s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E')) return false;
    std::int64_t value = 0;
    for (std::size_t k = a; k < pos_; ++k) value = value * 10 + (s_[k] - '0');
    if (value > VaultJSON::maxInteger) return false;
    out.kind_ = Kind::integer;
    out.integer_ = negative ? -value : value;
    return true;
  }

  const unsigned char* s_;
  std::size_t n_;
  std::size_t pos_ = 0;
  VaultJSONView& view_;
  // Members waiting for their container to end; kept per thread, as every item read needs one.
  static thread_local std::vector<Node> stack_;
};

thread_local std::vector<Node> VaultJSONViewReader::stack_;

namespace {
// The node list of the last view read on this thread, handed to the next: opening a store
// reads thousands of items one after another, each needing a list of about the same size.
thread_local std::vector<Node> spareNodes;
constexpr std::size_t maxSpareNodes = 1 << 14;
}  // namespace

VaultJSONView::~VaultJSONView() {
  if (nodes_.capacity() > spareNodes.capacity() && nodes_.capacity() <= maxSpareNodes) {
    nodes_.clear();
    spareNodes = std::move(nodes_);
  }
}

std::optional<VaultJSONView> VaultJSONView::parse(platform::ByteView bytes) {
  VaultJSONView view;
  view.nodes_ = std::move(spareNodes);
  spareNodes = {};
  view.nodes_.clear();
  if (!VaultJSONViewReader(bytes.data(), bytes.size(), view).run()) return std::nullopt;
  return view;
}

}  // namespace halvo
