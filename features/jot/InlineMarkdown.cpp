#include "features/jot/InlineMarkdown.hpp"

#include <vector>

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
    if (!inline_(i, {}, Style{}, 0, s_.size())) return std::nullopt;
    return std::move(out_);
  }

 private:
  static constexpr std::size_t npos = std::string_view::npos;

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

  // Parses from `i` to `closer` (or to `end` when there is none); false when the text
  // ends with a construct still open.
  bool inline_(std::size_t& i, std::string_view closer, const Style& st, std::size_t depth, std::size_t end) {
    if (depth > maxDepth) return false;
    const std::size_t begin = i;
    while (i < end) {
      const char c = s_[i];
      if (closes(i, closer, begin, end)) {
        // A single closer that starts a double opener opens instead ("*a **b** c*").
        const bool doubled = closer.size() == 1 && at(i, std::string(2, closer[0]), end) && opens(i, 2, end) &&
                             !(i + 2 == end || isSpace(s_[i + 2]));
        if (!doubled) {
          i += closer.size();
          return true;
        }
      }
      if (c == '\\' && i + 1 < end && isPunct(s_[i + 1])) {
        add(s_.substr(i + 1, 1), st);
        i += 2;
        continue;
      }
      if (c == '`') {
        if (!codeSpan(i, st, end)) return false;
        continue;
      }
      if ((c == '*' || c == '_') && at(i, std::string(2, c), end) && opens(i, 2, end)) {
        Style inner = st;
        inner.strong = true;
        i += 2;
        if (!inline_(i, std::string(2, c), inner, depth + 1, end)) return false;
        continue;
      }
      if (c == '~' && at(i, "~~", end) && opens(i, 2, end)) {
        Style inner = st;
        inner.strike = true;
        i += 2;
        if (!inline_(i, "~~", inner, depth + 1, end)) return false;
        continue;
      }
      if ((c == '*' || c == '_') && opens(i, 1, end)) {
        Style inner = st;
        inner.emphasis = true;
        i += 1;
        if (!inline_(i, std::string(1, c), inner, depth + 1, end)) return false;
        continue;
      }
      if (c == '[' && !st.link) {
        std::size_t after = i;
        std::optional<std::string> destination = linkAt(i, end, after);
        if (destination) {
          Style inner = st;
          inner.link = std::move(destination);
          std::size_t label = i + 1;
          if (!inline_(label, {}, inner, depth + 1, match_[i])) return false;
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
    return closer.empty();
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
    return false;
  }

  std::string_view s_;
  std::vector<std::size_t> match_;
  std::vector<MarkdownRun> out_;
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
      span.color = ui::Color::white(0.42);
      span.strikethrough = ui::Color::white(0.42);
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
