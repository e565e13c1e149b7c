#include "notch/agents/CommandWellView.hpp"

#include <cmath>
#include <deque>
#include <utility>

#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace CommandWell {

namespace {

int programWeight() {
  HalvoType bold = HalvoType::code;
  bold.weight = HalvoType::Weight::bold;
  return bold.font().weight;
}

TextSpan piece(std::string text, Color color) {
  TextSpan s(std::move(text));
  s.color = color;
  return s;
}

constexpr std::size_t kRecentCommands = 4;

}  // namespace

Color promptColor() { return Palette::inkTertiary; }

Color tokenColor(Token::Kind kind) {
  switch (kind) {
    case Token::Kind::program: return Palette::ink;
    case Token::Kind::argument: return Palette::agentSky;
    case Token::Kind::flag: return Palette::inkSecondary;
    case Token::Kind::string: return Palette::agentApricot;
    case Token::Kind::space:
    case Token::Kind::newline: return Palette::ink;
  }
  return Palette::ink;
}

std::vector<TextSpan> styled(std::string_view command) {
  // Runs carry only what differs from the well's own type (a colour, the program's
  // weight); a space joins the run before it, and neighbours of one look merge, so a long
  // command makes few runs.
  std::vector<TextSpan> out{piece("$ ", promptColor())};
  for (const auto& t : tokens(command)) {
    if (t.kind == Token::Kind::newline) {
      out.push_back(TextSpan("\n"));
      continue;
    }
    TextSpan& last = out.back();
    const bool afterBreak = last.text == "\n";
    if (t.kind == Token::Kind::space && !afterBreak) {
      last.text += t.text;
      continue;
    }
    TextSpan next = piece(t.text, tokenColor(t.kind));
    if (t.kind == Token::Kind::program) next.weight = programWeight();
    if (!afterBreak && last.color == next.color && last.weight == next.weight) {
      last.text += next.text;
      continue;
    }
    out.push_back(std::move(next));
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

namespace CommandWell {

std::vector<std::vector<TextSpan>> lines(const std::vector<TextSpan>& spans) {
  std::vector<std::vector<TextSpan>> out(1);
  for (const auto& s : spans) {
    if (s.text == "\n") {
      out.emplace_back();
      continue;
    }
    out.back().push_back(s);
  }
  return out;
}

}  // namespace CommandWell

View CommandWellView::body(Ctx&) const {
  // One text per line of the command: the text layer lays a paragraph's styled runs out
  // again for each of its lines, so one long paragraph costs the square of its runs. In the
  // card's scroll area only the lines near what it shows are shaped.
  std::vector<View> rows;
  for (auto& line : CommandWell::lines(CommandWell::attributed(command))) {
    // An empty line keeps its height.
    if (line.empty()) line.push_back(TextSpan(" "));
    // Each line takes the well's width: a lazy stack is as wide as the lines it has built,
    // and a wider line placed in that would wrap.
    rows.push_back(halvoType(Text(std::move(line)), HalvoType::code)
                       .fixedSize(false, true)
                       .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())));
  }
  return LazyVStack(HAlign::leading, 0, std::move(rows))
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
      .padding(EdgeInsets{11, 13, 11, 13})
      .background(Shape::roundedRect(12).fill(Palette::hairline))
      .id("command-well");
}

}  // namespace halvo
