// The offer's keys on a real X server: while the pointer rests on the offer, Return is
// held by us (another client cannot grab it) and a real Return press fills; once the
// pointer leaves, Return is free again.
#include <gtest/gtest.h>

#include <chrono>

#include "passwords/offer/PasswordsOfferHotKeys.hpp"
#include "passwords/tests/OtherKeyClient.hpp"
#include "passwords/vault/FakePasswordsVault.hpp"
#include "platform/RunLoop.hpp"
#include "platform/x11/X11Display.hpp"
#include "platform/tests/XvfbDesktop.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

TEST(PasswordsOfferKeysDesktop, AHoveredOfferHoldsReturnAndLetsGoWhenThePointerLeaves) {
  platform::RunLoop loop;
  test::XvfbDesktop xvfb;
  if (xvfb.missing) GTEST_SKIP() << test::XvfbDesktop::kMissingSentence;
  ASSERT_TRUE(xvfb.open(loop));
  test::OtherKeyClient other(xvfb.server.display);
  ASSERT_TRUE(other.connected());

  auto vault = std::make_shared<FakePasswordsVault>(FakePasswordsVault::Contents{},
                                                    [] { return std::chrono::system_clock::now(); });
  PasswordsLoginDraft draft;
  draft.title = "Example";
  draft.websites = {"https://example.com"};
  draft.username = "ann";
  draft.password = "secret";
  platform::spawn(loop, vault->save(draft), [](auto) {});
  loop.runUntilIdle();

  std::vector<std::string> handed;
  PasswordsOfferProvider::Seams s;
  s.vault = vault;
  s.extensionOff = [](const std::optional<std::string>&) { return std::optional<bool>(false); };
  s.handFill = [&](const std::string& id, const std::optional<std::string>&) {
    handed.push_back(id);
    return true;
  };
  s.now = [] { return std::chrono::system_clock::now(); };
  s.schedule = [](double, std::function<void()>) { return PasswordsOfferProvider::Cancel(); };
  s.trusted = [] { return true; };
  s.main = &loop;
  auto* x = xvfb.display.get();
  s.keys = std::make_shared<PasswordsOfferHotKeys>([x] { return &x->hotKeys(); }, loop, [] { return true; });
  auto offer = PasswordsOfferProvider::make(s);
  offer->frontAppChanged(passwordsOfferBundleID(PasswordsBrowser::chrome), 7);
  platform::spawn(loop, offer->bridgePageSeen("https://example.com/login", PasswordsPageKind::signin,
                                              passwordsOfferBundleID(PasswordsBrowser::chrome)));
  loop.runUntilIdle();
  ASSERT_TRUE(offer->offer());
  ASSERT_TRUE(offer->offer()->returnFills);

  auto hover = [&](bool inside) {
    platform::spawn(loop, offer->handle(PasswordsOfferAction::pointer(inside)));
    loop.runUntilIdle();
    xvfb->flush();
  };
  EXPECT_TRUE(other.canGrabReturn()) << "Return was taken before the pointer came";
  hover(true);
  EXPECT_FALSE(other.canGrabReturn()) << "a hovered offer did not hold Return";
  hover(false);
  EXPECT_TRUE(other.canGrabReturn()) << "Return stayed held after the pointer left";

  hover(true);
  other.pressReturn();
  EXPECT_TRUE(loop.runUntil([&] { return !handed.empty(); }, 5s)) << "Return on a hovered offer did not fill";
  xvfb->flush();
  EXPECT_TRUE(other.canGrabReturn()) << "a fill under way kept Return";
}

}  // namespace
}  // namespace halvo
