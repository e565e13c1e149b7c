#pragma once
// Inline Markdown for note previews: emphasis, strong, code spans, strikethrough, links and
// backslash escapes after CommonMark's inline rules. Block syntax ("# ", "- ", "> ") stays
// literal, spaces and line breaks are kept, and a delimiter that never closes stays literal
// while the rest is styled. Only nesting too deep fails the parse, so the caller can show the
// raw text instead. Links are styled, never opened.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Text.hpp"

namespace halvo {

struct MarkdownRun {
  std::string text;
  bool strong = false, emphasis = false, code = false, strike = false;
  std::optional<std::string> link;  // the destination, as written
  bool operator==(const MarkdownRun&) const = default;
};

namespace InlineMarkdown {
// Nesting deeper than this many constructs fails the parse (outside input, bounded stack).
inline constexpr std::size_t maxDepth = 12;
// None when the text nests too deep; equal neighbouring runs are merged.
std::optional<std::vector<MarkdownRun>> parse(std::string_view text);
// The runs as text spans over `base`: strong semibold, emphasis italic, code monospaced,
// strikethrough dimmed and struck through, links underlined in `linkColour`.
std::vector<ui::TextSpan> spans(const std::vector<MarkdownRun>& runs, const ui::Font& base, ui::Color linkColour);
// The parse as spans, or the raw text as one span when it fails.
std::vector<ui::TextSpan> render(std::string_view text, const ui::Font& base, ui::Color linkColour);
}  // namespace InlineMarkdown

}  // namespace halvo
