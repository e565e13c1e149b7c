/*
 * Draws the box that shows what an agent asks to do, in a form that suits the request.
 * AllowWell::body visits the approval's detail and picks a layout for a command, edit, write,
 * fetch, search or list of fields; without a detail it goes by the tool's name and summary. The
 * text helpers split or shorten paths, addresses and tool names first, so the part that matters
 * can be set in bold and the rest muted. They work on plain strings and keep no state.
 */
#include "notch/agents/AllowWell.hpp"

#include <algorithm>
#include <cmath>

#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "notch/agents/CommandWellView.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr ui::Color kStrong = Palette::ink;
constexpr ui::Color kMuted = Palette::inkSecondary;
// The true minus sign, shared by the edit count and the removed lines so both show the same mark.
const std::string kMinus = "\u2212";

Font codeFont() { return HalvoType::code.font(); }
Font codeBoldFont() {
  HalvoType t = HalvoType::code;
  t.weight = HalvoType::Weight::bold;
  return t.font();
}
HalvoType queryType() {
  HalvoType t = HalvoType::code;
  t.face = HalvoType::Face::system;
  t.weight = HalvoType::Weight::medium;
  t.lineHeight = 1.45;
  return t;
}

TextSpan run(std::string text, const Font& font, Color color) {
  TextSpan s(std::move(text));
  s.font = font;
  s.color = color;
  return s;
}

View wrapping(std::vector<TextSpan> spans) {
  // The width may give way but the height may not, so long text wraps onto more lines instead of
  // being cut.
  return halvoType(Text(std::move(spans)), HalvoType::code)
      .fixedSize(false, true)
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
}

// Characters as a person counts them: a letter and its marks are one.
std::size_t characters(const std::string& s) {
  return platform::characterCount(platform::withReplacementCharacters(s));
}

View wellBox(std::vector<View> rows) {
  return VStack(HAlign::leading, 0, std::move(rows))
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
      .padding(EdgeInsets{11, 13, 11, 13})
      .background(Shape::roundedRect(12).fill(Palette::hairline));
}

View wellPath(const std::string& path, const std::string& count) {
  // "src/app/main.cpp" splits into a muted "src/app/" and a bold "main.cpp". Without a slash the
  // whole path is the name and the folder is empty.
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = path.substr(0, path.size() - name.size());
  return HStack(VAlign::firstTextBaseline, 10,
                {wrapping({run(folder, codeFont(), kMuted), run(name, codeBoldFont(), kStrong)}).layoutPriority(0),
                 halvoType(Text(count), HalvoType::code).foregroundColor(kMuted).lineLimit(1).fixedSize()})
      .padding(EdgeInsets{0, 0, 2, 0})
      .id("well-path");
}

View wellTool(const std::string& tool) {
  const auto [head, name] = splitToolName(tool);
  // Read aloud as the full tool name, since the split is only a matter of looks.
  return wrapping({run(head, codeFont(), kMuted), run(name, codeBoldFont(), kStrong)})
      .padding(EdgeInsets{0, 0, 2, 0})
      .accessibilityLabel("Tool: " + tool);
}

View diffLine(const std::string& line, bool added) {
  const Color tint = added ? addedGreen() : removedRed();
  return HStack(VAlign::firstTextBaseline, 8,
                {halvoType(Text(added ? std::string("+") : kMinus), HalvoType::code).font(codeBoldFont()).foregroundColor(tint),
                 wrapping({run(line.empty() ? std::string(" ") : line, codeFont(), kStrong)})})
      .padding(EdgeInsets{0, 6, 0, 6})
      .background(Shape::roundedRect(5).fill(Color{tint.r, tint.g, tint.b, 0.16}))
      .padding(EdgeInsets{1, -6, 1, -6})
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel((added ? "Added: " : "Removed: ") + line);
}

View wellMore(int n) {
  return halvoType(Text(moreLinesText(n)), HalvoType::captionFaint).padding(EdgeInsets{4, 0, 0, 0}).id("well-more");
}

}  // namespace

Color addedGreen() { return {48 / 255.0, 209 / 255.0, 88 / 255.0, 1}; }
Color removedRed() { return {1, 69 / 255.0, 58 / 255.0, 1}; }

// g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string editCountText(int added, int removed) { return "+" + std::to_string(added) + " " + kMinus + std::to_string(removed); }
#pragma GCC diagnostic pop
std::string moreLinesText(int n) { return std::to_string(n) + (n == 1 ? " more line" : " more lines"); }

// Shortens home to "~" first and then drops the folder, so a folder below home must itself be
// written with "~" to match. With home "/home/u" and folder "~/app", "/home/u/app/src/a.c" becomes
// "~/app/src/a.c" and then "src/a.c". A path outside the folder keeps its shortened form.
std::string wellDisplayPath(const std::string& path, const std::optional<std::string>& folder, const std::string& home) {
  std::string shown = path;
  if (!home.empty() && home != "/") {
    // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    if (shown == home) shown = "~";
    else if (shown.starts_with(home + "/")) shown = "~" + shown.substr(home.size());
#pragma GCC diagnostic pop
  }
  if (!folder || folder->empty()) return shown;
  // The closing slash limits the match to whole folder names: "~/app" does not match "~/app2/a.c".
  const std::string base = folder->ends_with("/") ? *folder : *folder + "/";
  // Something must remain after the folder, so a path equal to the base is returned whole and not
  // as an empty string.
  if (shown.starts_with(base) && characters(shown) > characters(base)) return shown.substr(base.size());
  return shown;
}

// Splits into scheme, host and rest, and the three pieces joined give the input back. Without
// "://" the whole text is the middle piece. The host runs to the first slash, question mark or
// hash, so a port stays with it.
std::array<std::string, 3> splitFetchAddress(const std::string& address) {
  const auto scheme = address.find("://");
  if (scheme == std::string::npos) return {"", address, ""};
  const std::string head = address.substr(0, scheme + 3);
  const std::string after = address.substr(scheme + 3);
  const auto cut = after.find_first_of("/?#");
  if (cut == std::string::npos) return {head, after, ""};
  return {head, after.substr(0, cut), after.substr(cut)};
}

std::pair<std::string, std::string> splitToolName(const std::string& tool) {
  if (tool.starts_with("mcp__")) {
    // The last double underscore divides the name: "mcp__files__read" gives "mcp__files__" and
    // "read". In "mcp__read" the last one is at index 3, the prefix's own, so the name stays
    // whole, as it does when nothing follows the last one.
    const auto last = tool.rfind("__");
    if (last != std::string::npos && last > 3 && last + 2 < tool.size()) return {tool.substr(0, last + 2), tool.substr(last + 2)};
  }
  return {"", tool};
}

std::vector<std::string> paddedFieldKeys(const std::vector<ApprovalDetail::Field>& fields) {
  std::size_t width = 0;
  for (const auto& f : fields) width = std::max(width, characters(f.key));
  // Two spaces beyond the longest key, which also keeps the subtraction below from going under
  // zero. For "path" and "limit" the width is 7, so they get three and two spaces. Counting
  // characters and not bytes keeps accented keys in step.
  width += 2;
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.key + std::string(width - characters(f.key), ' '));
  return out;
}

View AllowWell::body(Ctx&) const {
  if (!approval.detail) {
    const std::string tool = platform::asciiLowered(approval.tool);
    // Without a detail, "bash" in any letter case or a name containing "shell" is taken for a
    // command, and the summary is shown as its text.
    if (tool == "bash" || tool.find("shell") != std::string::npos) return CommandWellView{approval.summary};
    std::vector<View> rows{wellTool(approval.tool)};
    // A summary that only repeats the tool's name is left out.
    if (approval.summary != approval.tool) rows.push_back(wrapping({run(approval.summary, codeFont(), kMuted)}));
    return wellBox(std::move(rows));
  }
  const auto& d = *approval.detail;
  // The visitor needs a case for every kind the detail can hold, so a new kind does not compile
  // until it is handled here. It holds references, which is fine because it lives only for the
  // visit below.
  struct Pick {
    const AllowWell& w;
    const ApprovalDetail& d;
    View operator()(const ApprovalDetail::Command& c) const { return CommandWellView{c.text}; }
    View operator()(const ApprovalDetail::Edit& e) const {
      std::vector<View> rows{wellPath(wellDisplayPath(e.path, d.where_, w.home), editCountText(e.addedTotal, e.removedTotal))};
      for (const auto& l : e.removed) rows.push_back(diffLine(l, false));
      for (const auto& l : e.added) rows.push_back(diffLine(l, true));
      // Each side is held at zero by itself, so a surplus on one cannot hide a shortfall on the
      // other. With 4 of 10 removed lines and all 3 added lines shown, 6 more lines are reported.
      const int hidden = std::max(e.removedTotal - static_cast<int>(e.removed.size()), 0) +
                         std::max(e.addedTotal - static_cast<int>(e.added.size()), 0);
      if (hidden >= 1) rows.push_back(wellMore(hidden));
      return wellBox(std::move(rows));
    }
    View operator()(const ApprovalDetail::Write& wr) const {
      std::vector<View> rows{wellPath(wellDisplayPath(wr.path, d.where_, w.home),
                                      std::to_string(wr.lineTotal) + (wr.lineTotal == 1 ? " line" : " lines"))};
      for (const auto& l : wr.firstLines) rows.push_back(wrapping({run(l.empty() ? std::string(" ") : l, codeFont(), kMuted)}));
      const int hidden = wr.lineTotal - static_cast<int>(wr.firstLines.size());
      // The test for at least 1 also covers a total smaller than the lines shown.
      if (hidden >= 1) rows.push_back(wellMore(hidden));
      return wellBox(std::move(rows));
    }
    View operator()(const ApprovalDetail::Fetch& f) const {
      const auto parts = splitFetchAddress(f.address);
      return wellBox({wrapping({run(parts[0], codeFont(), kMuted), run(parts[1], codeBoldFont(), kStrong),
                                run(parts[2], codeFont(), Palette::agentSky)})});
    }
    View operator()(const ApprovalDetail::Search& s) const {
      return wellBox({halvoType(Text("\u201C" + s.query + "\u201D"), queryType())
                          .fixedSize(false, true)
                          .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))});
    }
    View operator()(const ApprovalDetail::Fields& f) const {
      std::vector<View> rows{wellTool(w.approval.tool)};
      // The padded keys come back in the order of the fields, so one index serves both.
      const auto keys = paddedFieldKeys(f.fields);
      for (std::size_t i = 0; i < f.fields.size(); ++i)
        rows.push_back(wrapping({run(keys[i], codeFont(), kMuted), run(f.fields[i].value, codeFont(), kStrong)}));
      return wellBox(std::move(rows));
    }
  };
  return std::visit(Pick{*this, d}, d.body);
}

}  // namespace halvo
