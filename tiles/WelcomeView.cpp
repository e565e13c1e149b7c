#include "tiles/WelcomeView.hpp"

#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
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
  HalvoButton signIn;
  signIn.title = "Sign in";
  signIn.kind = HalvoButton::Kind::primary();
  signIn.action = [weak] {
    auto v = weak.lock();
    if (!v) return;
    // A sign-in holds the panel open while it waits for the browser.
    v->welcomeHeld = true;
    if (v->onWelcomeSignIn) v->onWelcomeSignIn();
  };
  return VStack(HAlign::center, 8,
                {HalvoType{.size = 17, .weight = HalvoType::Weight::semibold, .lineHeight = 1.3, .ink = Palette::ink}
                     .apply(Text(kTitle)),
                 HalvoType{.size = 12.5, .lineHeight = 1.3, .ink = Palette::inkSecondary}
                     .apply(Text(kLine))
                     .multilineTextAlignment(TextAlignment::center)
                     .fixedSize(false, true)
                     .frame(FrameSpec{}.maxWidth(380)),
                 HStack(VAlign::center, 8, {View(notNow).fixedSize(), View(signIn).fixedSize()})
                     .padding(EdgeInsets{8, 0, 0, 0})})
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY));
}

}  // namespace halvo
