#pragma once
// A shell command as the agent faces show it: a "$ " prompt, then the command's pieces
// in their colours, wrapping in a faint rounded well.
#include <string>
#include <string_view>
#include <vector>

#include "features/agents/CommandTokens.hpp"
#include "ui/Text.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace CommandWell {

// The colour of each piece (the prompt has its own).
ui::Color tokenColor(Token::Kind kind);
ui::Color promptColor();
std::vector<ui::TextSpan> styled(std::string_view command);
// The styled text through the four most recent commands.
std::vector<ui::TextSpan> attributed(const std::string& command);
// The styled text cut at its line breaks (which it drops); at least one line.
std::vector<std::vector<ui::TextSpan>> lines(const std::vector<ui::TextSpan>& spans);

}  // namespace CommandWell

struct CommandWellView {
  std::string command;
  bool operator==(const CommandWellView&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
