#include "features/agents/CommandTokens.hpp"

#include "platform/UnicodeText.hpp"

namespace halvo::CommandWell {

namespace {

// The user-perceived characters of a text (extended grapheme clusters): a blank or a quote
// with a mark before or after it is part of a character, not a blank or a quote.
std::vector<std::string_view> graphemes(std::string_view s) { return platform::characters(s); }

bool isBlank(std::string_view g) { return g == " " || g == "\t"; }
bool isQuote(std::string_view g) { return g == "\"" || g == "'"; }

std::string join(const std::vector<std::string_view>& gs, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t k = from; k < to; ++k) out += gs[k];
  return out;
}

// Quotes of either kind removed from both ends, as many as stand there.
std::string stripQuotes(std::string_view word) {
  auto gs = graphemes(word);
  std::size_t a = 0, b = gs.size();
  while (a < b && isQuote(gs[a])) ++a;
  while (b > a && isQuote(gs[b - 1])) --b;
  return join(gs, a, b);
}

// Each character as the person sees it, judged by its first code point: a letter keeps its
// marks (a decomposed "é", a virama).
bool wordCharacters(std::string_view s) {
  for (std::string_view character : platform::characters(s)) {
    std::size_t i = 0;
    const auto c = platform::nextCodePoint(character, i);
    if (!c) return false;
    if (*c == U'_') continue;
    if (!platform::isAlphabetic(*c) && !platform::isNumber(*c)) return false;
  }
  return true;
}

struct Heredoc {
  std::string delimiter;
  bool stripsTabs = false;
};

void tokenizeLine(const std::vector<std::string_view>& gs, std::vector<Token>& out, std::optional<Heredoc>& doc) {
  std::size_t at = 0;
  bool first = true;
  std::optional<std::string> pendingOperator;
  while (at < gs.size()) {
    if (isBlank(gs[at])) {
      std::size_t end = at;
      while (end < gs.size() && isBlank(gs[end])) ++end;
      out.push_back({Token::Kind::space, join(gs, at, end)});
      at = end;
      continue;
    }
    std::size_t end = at + 1;
    bool closed = false;
    if (isQuote(gs[at])) {
      for (std::size_t k = at + 1; k < gs.size(); ++k)
        if (gs[k] == gs[at]) {
          end = k + 1;
          closed = true;
          break;
        }
    }
    if (!closed)
      while (end < gs.size() && !isBlank(gs[end])) ++end;
    const std::string word = join(gs, at, end);
    if (pendingOperator) {
      doc = Heredoc{stripQuotes(word), *pendingOperator == "<<-"};
      pendingOperator.reset();
    } else if (word == "<<" || word == "<<-") {
      pendingOperator = word;
    } else if (auto marker = heredocMarker(word)) {
      doc = Heredoc{marker->first, marker->second};
    }
    Token::Kind kind = Token::Kind::argument;
    if (first) kind = Token::Kind::program;
    else if (isQuote(gs[at])) kind = Token::Kind::string;
    else if (gs[at] == "-") kind = Token::Kind::flag;
    first = false;
    out.push_back({kind, word});
    at = end;
  }
}

}  // namespace

std::optional<std::pair<std::string, bool>> heredocMarker(std::string_view word) {
  const auto gs = graphemes(word);
  if (gs.size() < 3 || gs[0] != "<" || gs[1] != "<") return std::nullopt;
  std::size_t from = 2;
  bool strips = false;
  if (gs[from] == "-") {
    strips = true;
    ++from;
  }
  const std::string rest = stripQuotes(join(gs, from, gs.size()));
  if (rest.empty() || rest.front() == '<') return std::nullopt;
  if (!wordCharacters(rest)) return std::nullopt;
  return std::pair{rest, strips};
}

std::vector<Token> tokens(std::string_view command) {
  std::vector<Token> out;
  if (command.empty()) return out;
  const auto gs = graphemes(command);
  std::vector<std::vector<std::string_view>> lines(1);
  for (auto g : gs) {
    if (g == "\n") lines.emplace_back();
    else lines.back().push_back(g);
  }
  std::optional<Heredoc> doc;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (l > 0) out.push_back({Token::Kind::newline, {}});
    const auto& line = lines[l];
    if (doc) {
      const std::string text = join(line, 0, line.size());
      if (!text.empty()) out.push_back({Token::Kind::string, text});
      std::size_t skip = 0;
      if (doc->stripsTabs)
        while (skip < line.size() && line[skip] == "\t") ++skip;
      if (join(line, skip, line.size()) == doc->delimiter) doc.reset();
      continue;
    }
    tokenizeLine(line, out, doc);
  }
  return out;
}

}  // namespace halvo::CommandWell

namespace halvo {

std::vector<std::string> commandWords(std::string_view text, std::int64_t maxSplits, bool omitEmpty) {
  std::vector<std::string> out;
  std::string piece;
  std::int64_t splits = 0;
  // By characters as a person sees them: "\r\n" is one character and no line feed, and a
  // space carrying a mark is no separator.
  for (const auto c : platform::characters(text)) {
    if ((c == " " || c == "\n" || c == "\t") && splits < maxSplits) {
      // Every separator split at counts, even one whose empty piece is left out.
      ++splits;
      if (!omitEmpty || !piece.empty()) out.push_back(piece);
      piece.clear();
      continue;
    }
    piece += c;
  }
  if (!omitEmpty || !piece.empty()) out.push_back(piece);
  return out;
}

}  // namespace halvo
