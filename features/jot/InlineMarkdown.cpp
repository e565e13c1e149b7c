#include "features/jot/InlineMarkdown.hpp"

#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "kit/style/Palette.hpp"

namespace halvo::InlineMarkdown {

namespace {

// Bytes a link destination may run before its ")" (keeps many open "](" linear).
constexpr std::size_t maxDestinationBytes = 2048;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

struct Style {
  bool strong = false, emphasis = false, code = false, strike = false;
  std::optional<std::string> link;
};

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s), match_(s.size(), npos) {
    // Each "[" with its "]", found once: link labels then cost no rescans.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\') {
        ++i;
      } else if (s[i] == '[') {
        open.push_back(i);
      } else if (s[i] == ']' && !open.empty()) {
        match_[open.back()] = i;
        open.pop_back();
      }
    }
  }

  std::optional<std::vector<MarkdownRun>> run() {
    std::size_t i = 0;
    if (inline_(i, {}, Style{}, 0, s_.size()) == Outcome::tooDeep) return std::nullopt;
    return std::move(out_);
  }

 private:
  static constexpr std::size_t npos = std::string_view::npos;
  enum class Outcome { closed, open, tooDeep };

  // What has been added so far, to take back a construct that never closed.
  struct Mark {
    std::size_t runs = 0, lastText = 0;
  };
  Mark mark() const { return {out_.size(), out_.empty() ? 0 : out_.back().text.size()}; }
  void restore(const Mark& m) {
    out_.resize(m.runs);
    if (!out_.empty()) out_.back().text.resize(m.lastText);
  }

  // A delimiter at `i` opening a construct up to `closer`. One that never closes stays a
  // literal character and the parse goes on after it; the attempt is remembered, so text
  // full of unclosed delimiters is not read again for each.
  Outcome nested(std::size_t& i, std::size_t len, std::string_view closer, const Style& inner, std::size_t depth,
                 std::size_t end) {
    const auto key = std::tuple(i, end, len);
    if (!unclosed_.contains(key)) {
      const Mark before = mark();
      std::size_t j = i + len;
      const Outcome o = inline_(j, closer, inner, depth + 1, end);
      if (o != Outcome::open) {
        if (o == Outcome::closed) i = j;
        return o;
      }
      restore(before);
      unclosed_.insert(key);
    }
    return Outcome::open;
  }

  void add(std::string_view text, const Style& st) {
    if (text.empty()) return;
    if (!out_.empty()) {
      auto& last = out_.back();
      if (last.strong == st.strong && last.emphasis == st.emphasis && last.code == st.code && last.strike == st.strike &&
          last.link == st.link) {
        last.text += text;
        return;
      }
    }
    out_.push_back(MarkdownRun{std::string(text), st.strong, st.emphasis, st.code, st.strike, st.link});
  }

  bool at(std::size_t i, std::string_view what, std::size_t end) const {
    return i + what.size() <= end && s_.substr(i, what.size()) == what;
  }

  // A delimiter may open when a non-space follows it; "_" not inside a word.
  bool opens(std::size_t i, std::size_t len, std::size_t end) const {
    if (i + len >= end || isSpace(s_[i + len])) return false;
    if (s_[i] == '_' && i > 0 && isAlnum(s_[i - 1])) return false;
    return true;
  }
  // A delimiter closes when a non-space precedes it; "_" not inside a word.
  bool closes(std::size_t i, std::string_view closer, std::size_t begin, std::size_t end) const {
    if (closer.empty() || !at(i, closer, end) || i <= begin || isSpace(s_[i - 1])) return false;
    if (closer[0] == '_' && i + closer.size() < end && isAlnum(s_[i + closer.size()])) return false;
    return true;
  }

  // Parses from `i` to `closer` (or to `end` when there is none); open when the text ends
  // before the closer.
  Outcome inline_(std::size_t& i, std::string_view closer, const Style& st, std::size_t depth, std::size_t end) {
    if (depth > maxDepth) return Outcome::tooDeep;
    const std::size_t begin = i;
    while (i < end) {
      const char c = s_[i];
      if (closes(i, closer, begin, end)) {
        // A single closer that starts a double opener opens instead ("*a **b** c*").
        const bool doubled = closer.size() == 1 && at(i, std::string(2, closer[0]), end) && opens(i, 2, end) &&
                             !(i + 2 == end || isSpace(s_[i + 2]));
        if (!doubled) {
          i += closer.size();
          return Outcome::closed;
        }
      }
      if (c == '\\' && i + 1 < end && isPunct(s_[i + 1])) {
        add(s_.substr(i + 1, 1), st);
        i += 2;
        continue;
      }
      if (c == '`') {
        // Backticks without their closing run are literal, all of them.
        std::size_t ticks = 0;
        while (i + ticks < end && s_[i + ticks] == '`') ++ticks;
        if (!codeSpan(i, st, end)) {
          add(s_.substr(i, ticks), st);
          i += ticks;
        }
        continue;
      }
      // An opener that never closes stays literal, a strong or struck pair as a whole (so its
      // second half cannot close an outer construct): "**a*" shows as typed.
      std::size_t literal = 0;
      if ((c == '*' || c == '_') && at(i, std::string(2, c), end) && opens(i, 2, end)) {
        Style inner = st;
        inner.strong = true;
        const Outcome o = nested(i, 2, std::string(2, c), inner, depth, end);
        if (o == Outcome::tooDeep) return o;
        if (o == Outcome::closed) continue;
        literal = 2;
      }
      if (!literal && c == '~' && at(i, "~~", end) && opens(i, 2, end)) {
        Style inner = st;
        inner.strike = true;
        const Outcome o = nested(i, 2, "~~", inner, depth, end);
        if (o == Outcome::tooDeep) return o;
        if (o == Outcome::closed) continue;
        literal = 2;
      }
      if (!literal && (c == '*' || c == '_') && opens(i, 1, end)) {
        Style inner = st;
        inner.emphasis = true;
        const Outcome o = nested(i, 1, std::string(1, c), inner, depth, end);
        if (o == Outcome::tooDeep) return o;
        if (o == Outcome::closed) continue;
        literal = 1;
      }
      if (literal) {
        add(s_.substr(i, literal), st);
        i += literal;
        continue;
      }
      if (c == '[' && !st.link) {
        std::size_t after = i;
        std::optional<std::string> destination = linkAt(i, end, after);
        if (destination) {
          Style inner = st;
          inner.link = std::move(destination);
          std::size_t label = i + 1;
          if (inline_(label, {}, inner, depth + 1, match_[i]) == Outcome::tooDeep) return Outcome::tooDeep;
          i = after;
          continue;
        }
      }
      // A run of the same delimiter that opens nothing stays literal as a whole.
      std::size_t next = i + 1;
      if (c == '*' || c == '_' || c == '~')
        while (next < end && s_[next] == c) ++next;
      add(s_.substr(i, next - i), st);
      i = next;
    }
    return closer.empty() ? Outcome::closed : Outcome::open;
  }

  // "[label](destination)" at `i`: the destination, with `after` past the ")".
  std::optional<std::string> linkAt(std::size_t i, std::size_t end, std::size_t& after) const {
    const std::size_t close = match_[i];
    if (close == npos || close + 1 >= end || s_[close + 1] != '(') return std::nullopt;
    int parens = 0;
    const std::size_t start = close + 2;
    for (std::size_t j = start; j < end && j - start <= maxDestinationBytes; ++j) {
      const char c = s_[j];
      if (c == '\\') {
        ++j;
      } else if (c == '(') {
        ++parens;
      } else if (c == ')') {
        if (parens-- == 0) {
          std::string_view inside = s_.substr(start, j - start);
          while (!inside.empty() && isSpace(inside.front())) inside.remove_prefix(1);
          // A title after the destination is accepted and dropped.
          std::size_t cut = 0;
          while (cut < inside.size() && !isSpace(inside[cut])) ++cut;
          after = j + 1;
          return std::string(inside.substr(0, cut));
        }
      } else if (c == '\n') {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  bool codeSpan(std::size_t& i, const Style& st, std::size_t end) {
    std::size_t n = 0;
    while (i + n < end && s_[i + n] == '`') ++n;
    // A run of this length found no closer from an earlier start: none from here either.
    const auto seen = noCloser_.find({n, end});
    if (seen != noCloser_.end() && seen->second <= i) return false;
    for (std::size_t j = i + n; j < end;) {
      if (s_[j] != '`') {
        ++j;
        continue;
      }
      std::size_t m = 0;
      while (j + m < end && s_[j + m] == '`') ++m;
      if (m == n) {
        std::string_view content = s_.substr(i + n, j - i - n);
        // One space on both sides is padding, unless the span is only spaces.
        if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
            content.find_first_not_of(' ') != std::string_view::npos)
          content = content.substr(1, content.size() - 2);
        Style inner = st;
        inner.code = true;
        add(content, inner);
        i = j + m;
        return true;
      }
      j += m;
    }
    noCloser_[{n, end}] = i;
    return false;
  }

  std::string_view s_;
  std::vector<std::size_t> match_;
  std::vector<MarkdownRun> out_;
  std::set<std::tuple<std::size_t, std::size_t, std::size_t>> unclosed_;
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> noCloser_;
};

}  // namespace

std::optional<std::vector<MarkdownRun>> parse(std::string_view text) { return Parser(text).run(); }

std::vector<ui::TextSpan> spans(const std::vector<MarkdownRun>& runs, const ui::Font& base, ui::Color linkColour) {
  std::vector<ui::TextSpan> out;
  out.reserve(runs.size());
  for (const auto& r : runs) {
    ui::TextSpan span(r.text);
    ui::Font f = base;
    if (r.strong) f.weight = std::max(f.weight, ui::Font::semibold);
    if (r.emphasis) f.italic = true;
    if (r.code) {
      f.design = ui::Font::Design::mono;
      f.size = base.size * 0.95;
    }
    span.font = f;
    // Struck words are dimmed under their line; a link is styled, never opened.
    if (r.strike) {
      span.color = Palette::faintInk;
      span.strikethrough = Palette::faintInk;
    }
    if (r.link) {
      span.color = linkColour;
      span.underline = linkColour;
    }
    out.push_back(std::move(span));
  }
  return out;
}

std::vector<ui::TextSpan> render(std::string_view text, const ui::Font& base, ui::Color linkColour) {
  if (auto runs = parse(text)) return spans(*runs, base, linkColour);
  ui::TextSpan plain{std::string(text)};
  plain.font = base;
  return {plain};
}

}  // namespace halvo::InlineMarkdown
