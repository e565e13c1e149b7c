// The login offer's peek as assistive software reads it: each row names its number and
// user, says when it was used, and the picked one is marked selected; the waiting pill is
// one element. A click anywhere on a row's rounded card picks it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "passwords/screens/PasswordsOfferFaces.hpp"
#include "ui/Harness.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

namespace offerProbe = ui::test;

std::string offerPeekArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("passwords-offer");
  return (base / name).string();
}

PasswordsOffer twoLoginOffer(PasswordsOffer::State state) {
  PasswordsOffer o;
  o.site = "example.com";
  o.name = "Example";
  o.browser = "Chrome";
  o.logins = {{"a", "ann", "used yesterday", false}, {"b", "bob", "not used yet", false}};
  o.selected = 1;
  o.state = std::move(state);
  return o;
}

struct OfferPeekPicture {
  std::vector<PasswordsOfferAction> sent;
  std::unique_ptr<offerProbe::Harness> h;
  explicit OfferPeekPicture(const PasswordsOffer& offer) {
    const IslandHousing housing{200, 32, 10};
    ActivityFire fire = [this](const ActivityAction& a) {
      if (const auto* p = std::get_if<ActivityAction::Passwords>(&a.value)) sent.push_back(*p->action);
      return ActivityOutcome::acted();
    };
    h = std::make_unique<offerProbe::Harness>(
        ui::View(PasswordsOfferPeek{offer, {housing, 420, FocusIn::Change::first, fire}}).frame(420, 340, ui::Alignment::top())
            .background(ui::Color::black()),
        ui::Size{420, 340});
    h->settle();
    h->advance(1.0);  // past the entrances
  }
};

TEST(PasswordsOfferPeekRows, EachRowSaysItsUseAndThePickedOneIsSelected) {
  OfferPeekPicture peek(twoLoginOffer(PasswordsOffer::State::of(PasswordsOffer::State::Kind::offering)));
  const auto first = peek.h->get(offerProbe::byLabel("1. ann"));
  const auto second = peek.h->get(offerProbe::byLabel("2. bob"));
  EXPECT_EQ(first.value(), "used yesterday");
  EXPECT_EQ(second.value(), "not used yet");
  EXPECT_EQ(first.traits() & ui::AccessibilityTrait::selected, 0u);
  EXPECT_NE(second.traits() & ui::AccessibilityTrait::selected, 0u) << "the picked row is not marked selected";
  ASSERT_TRUE(peek.h->writePNG(offerPeekArtifact("peek-two-rows.png")));

  // A click just inside the card's straight top edge, away from the text, picks the row.
  const ui::Rect r = first.frame();
  peek.h->tapAt({r.midX(), r.minY() + 1.5});
  ASSERT_FALSE(peek.sent.empty());
  EXPECT_EQ(peek.sent.back(), PasswordsOfferAction::select(0));
}

TEST(PasswordsOfferPeekRows, TheWaitingPillIsOneElement) {
  OfferPeekPicture peek(twoLoginOffer(PasswordsOffer::State::of(PasswordsOffer::State::Kind::waiting)));
  EXPECT_EQ(peek.h->findAll(offerProbe::byLabel("Waiting for Touch ID")).size(), 1u);
  EXPECT_FALSE(peek.h->exists(offerProbe::byText("Fill in")));
}

TEST(PasswordsOfferPeekRows, ALookalikesMarkShowsTheNamesWholeFirstCharacter) {
  PasswordsOffer o = twoLoginOffer(PasswordsOffer::State::failed(PasswordsOfferProblem::lookalikeOf("etsy.com", "Etsy")));
  o.name = "e\u0301tsy";  // an e and a combining acute: one character
  offerProbe::Harness h(ui::View(PasswordsOfferSiteMark{o}), ui::Size{40, 40});
  h.settle();
  EXPECT_TRUE(h.exists(offerProbe::byText("e\u0301"))) << h.tree();
}

}  // namespace
}  // namespace halvo
