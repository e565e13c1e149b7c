#include "tiles/WelcomeView.hpp"

#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Controls.hpp"
#include "ui/Text.hpp"

namespace halvo {

using namespace ui;

View WelcomeView::body(Ctx&) const {
  auto weak = vm;
  HalvoButton notNow;
  notNow.title = "Not now";
  notNow.action = [weak] {
    if (auto v = weak.lock()) v->dismissWelcomeCard();
  };
  std::vector<View> column{
      HalvoType{.size = 17, .weight = HalvoType::Weight::semibold, .lineHeight = 1.3, .ink = Palette::ink}.apply(
          Text(kTitle)),
      HalvoType{.size = 12.5, .lineHeight = 1.3, .ink = Palette::inkSecondary}
          .apply(Text(kLine))
          .multilineTextAlignment(TextAlignment::center)
          .fixedSize(false, true)
          .frame(FrameSpec{}.maxWidth(380))};
  if (signIn) column.push_back(signIn->padding(EdgeInsets{4, 0, 0, 0}));
  column.push_back(View(notNow).fixedSize().padding(EdgeInsets{signIn ? 2.0 : 8.0, 0, 0, 0}));
  View content = VStack(HAlign::center, 8, std::move(column)).padding(EdgeInsets{10, 0, 10, 0});
  // Centred in the card while it fits; the two-step step and a long sentence can make the
  // form taller than the card, and then the card scrolls.
  return GeometryReader([content](const GeometryProxy& g) {
    return ScrollView(content.frame(FrameSpec().maxWidth(INFINITY).minHeight(g.size.height)));
  });
}

}  // namespace halvo
