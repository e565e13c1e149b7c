#include "notch/agents/CommandWellView.hpp"

#include <cmath>
#include <deque>
#include <utility>

#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace CommandWell {

namespace {

Font bodyFont() { return HalvoType::code.font(); }
Font programFont() {
  HalvoType bold = HalvoType::code;
  bold.weight = HalvoType::Weight::bold;
  return bold.font();
}

TextSpan piece(std::string text, const Font& font, Color color) {
  TextSpan s(std::move(text));
  s.font = font;
  s.color = color;
  return s;
}

constexpr std::size_t kRecentCommands = 4;

}  // namespace

Color promptColor() { return Palette::inkTertiary; }

Color tokenColor(Token::Kind kind) {
  switch (kind) {
    case Token::Kind::program: return Palette::whiteSolid;
    case Token::Kind::argument: return Palette::agentSky;
    case Token::Kind::flag: return Palette::inkSecondary;
    case Token::Kind::string: return Palette::agentApricot;
    case Token::Kind::space:
    case Token::Kind::newline: return Palette::whiteSolid;
  }
  return Palette::whiteSolid;
}

std::vector<TextSpan> styled(std::string_view command) {
  std::vector<TextSpan> out{piece("$ ", bodyFont(), promptColor())};
  for (const auto& t : tokens(command)) {
    const bool program = t.kind == Token::Kind::program;
    out.push_back(piece(t.kind == Token::Kind::newline ? std::string("\n") : t.text, program ? programFont() : bodyFont(),
                        tokenColor(t.kind)));
  }
  return out;
}

std::vector<TextSpan> attributed(const std::string& command) {
  // Main thread only: the commands on screen are styled once.
  static std::deque<std::pair<std::string, std::vector<TextSpan>>> recent;
  for (const auto& [text, spans] : recent)
    if (text == command) return spans;
  recent.emplace_front(command, styled(command));
  while (recent.size() > kRecentCommands) recent.pop_back();
  return recent.front().second;
}

}  // namespace CommandWell

View CommandWellView::body(Ctx&) const {
  return halvoType(Text(CommandWell::attributed(command)), HalvoType::code)
      .fixedSize(false, true)
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
      .padding(EdgeInsets{11, 13, 11, 13})
      .background(Shape::roundedRect(12).fill(Palette::hairline))
      .id("command-well");
}

}  // namespace halvo
