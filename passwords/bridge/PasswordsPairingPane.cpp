#include "passwords/bridge/PasswordsPairingPane.hpp"

#include "codes/parts/CodesParts.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "passwords/list/PasswordsListViews.hpp"

namespace halvo {

using namespace ui;

std::optional<std::string> passwordsPairingProblemText(PasswordsPairingPrompt::Problem problem, PasswordsBrowser browser) {
  switch (problem) {
    case PasswordsPairingPrompt::Problem::ended: return PasswordsPairingPrompt::endedText(browser);
    case PasswordsPairingPrompt::Problem::notSaved: return std::string("The pairing couldn't be saved. Try again.");
    case PasswordsPairingPrompt::Problem::touchIDFailed: return std::string("Touch ID didn't work. Try again.");
  }
  return std::nullopt;
}

View PasswordsPairingPane::body(Ctx&) const {
  if (!prompt) return View();
  const auto& request = prompt->request();
  if (!request) return View();
  const bool busy = prompt->busy();
  const auto problem = prompt->problem();
  std::weak_ptr<PasswordsPairingPrompt> weak = prompt;

  std::vector<View> words;
  for (const auto& word : request->words)
    words.push_back(codesText(word, codesType(15, HalvoType::Weight::semibold, 1.2))
                        .foregroundColor(Palette::whiteSolid)
                        .padding(EdgeInsets{5, 10, 5, 10})
                        .background(Shape::roundedRect(8).fill(PaletteColor{1, 1, 1, 0.10})));

  HalvoButton approve;
  approve.title = problem == PasswordsPairingPrompt::Problem::ended ? "OK" : "Approve";
  approve.kind = HalvoButton::Kind::primary();
  approve.size = HalvoButton::Size::small;
  if (problem != PasswordsPairingPrompt::Problem::ended) {
    approve.glyph = Glyph::touchID;
    approve.glyphSize = 14;
  }
  approve.isBusy = busy;
  approve.action = [weak] {
    if (auto p = weak.lock()) p->start(p->problem() ? p->resolveProblem() : p->approve());
  };
  HalvoButton turnDown;
  turnDown.title = "Turn down";
  turnDown.size = HalvoButton::Size::small;
  turnDown.action = [weak] {
    if (auto p = weak.lock()) p->turnDown();
  };

  std::vector<View> column{
      codesText(PasswordsPairingPrompt::headline(request->browser), codesType(14, HalvoType::Weight::semibold, 1.3))
          .foregroundColor(Palette::whiteSolid)
          .fixedSize(false, true),
      codesText(PasswordsPairingPrompt::instruction(request->browser), codesType(12.5, HalvoType::Weight::regular, 1.45))
          .foregroundColor(Palette::inkSecondary)
          .fixedSize(false, true),
      HStack(VAlign::center, 8, std::move(words)).padding(EdgeInsets{4, 0, 2, 0})};
  if (problem)
    if (auto text = passwordsPairingProblemText(*problem, request->browser))
      column.push_back(HStack(VAlign::center, 6,
                              {passwordsGlyph(Glyph::warning, 10.5, Font::medium, 15).foregroundColor(Palette::orange),
                               codesText(*text, codesType(12.5, HalvoType::Weight::medium, 1.35))
                                   .foregroundColor(Palette::whiteSolid)
                                   .fixedSize(false, true)}));
  column.push_back(HStack(VAlign::center, 8, {View(approve).fixedSize(), View(turnDown).fixedSize(), Spacer()})
                       .padding(EdgeInsets{4, 0, 0, 0}));
  View texts = VStack(HAlign::leading, 4, std::move(column)).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
  return HStack(VAlign::top, 12,
                {passwordsGlyph(Glyph::key, 17, Font::medium, 30)
                     .foregroundColor(Palette::whiteSolid)
                     .background(Shape::roundedRect(9).fill(PaletteColor{1, 1, 1, 0.10})),
                 std::move(texts)})
      .padding(EdgeInsets{12, 12, 12, 12})
      .background(Shape::roundedRect(14).fill(PaletteColor{1, 1, 1, 0.06}))
      .padding(EdgeInsets{0, 0, 10, 0})
      .transition(Transition::opacity());
}

}  // namespace halvo
