/*
 * Draws the store's current failure as a row with a tinted glyph, a title, a message and a button
 * for its fix. Pressing the button runs perform, which opens a settings door, goes home, copies an
 * invite link or starts a refresh, then clears the failure. The store holds the failure, so with
 * none there the body is empty and perform does nothing.
 */
#include "drop/screens/DropBanner.hpp"

#include "drop/model/DropTexts.hpp"
#include "drop/service/DropService.hpp"
#include "drop/store/DropStore.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "drop/screens/DropNav.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

// A kind not listed gets the secondary tint, so a new failure that should stand out must be added
// to one of the groups above the default.
DropBannerTint dropBannerTint(DropFailure::Case kind) {
  using C = DropFailure::Case;
  switch (kind) {
    case C::offline: case C::tooBig: case C::endedBeforeSaved: case C::monthUsed: case C::liveFull:
    case C::capacityPaused: case C::storageDown: case C::rateLimited: case C::serverError:
    case C::accountServiceDown: case C::emailUnconfirmed:
      return DropBannerTint::orange;
    case C::diskFull: case C::macsUnconfirmed: case C::uploadRefused: case C::saveFailed: case C::cantRead:
    case C::openFailed: case C::deviceConflict:
      return DropBannerTint::red;
    default:
      return DropBannerTint::secondary;
  }
}

Glyph dropBannerGlyph(DropGlyph glyph) {
  switch (glyph) {
    case DropGlyph::wifiOff: return Glyph::wifiOff;
    case DropGlyph::cloudUp: return Glyph::cloudUp;
    case DropGlyph::hourglass: return Glyph::hourglass;
    case DropGlyph::disk: return Glyph::disk;
    case DropGlyph::failed: return Glyph::failed;
    case DropGlyph::people: return Glyph::people;
    case DropGlyph::shieldCheck: return Glyph::shieldCheck;
    case DropGlyph::check: return Glyph::check;
    case DropGlyph::person: return Glyph::person;
    case DropGlyph::link: return Glyph::link;
  }
  // Reached only by a value outside the listed cases, since the switch has no default.
  return Glyph::failed;
}

namespace {

Color tintColor(DropBannerTint tint) {
  switch (tint) {
    case DropBannerTint::orange: return Palette::orange;
    case DropBannerTint::red: return Palette::red;
    case DropBannerTint::secondary: break;
  }
  return Color(Palette::inkSecondary);
}

// Waits for the service's refresh to finish before refreshing the store. With no service the store
// is still refreshed. The store is held by plain pointer across the wait, so it must outlive the
// task.
platform::Task<void> retryTask(DropStore* store) {
  if (DropService* service = store->service()) co_await service->refresh();
  store->refresh();
}

View styled(std::string text, double size, HalvoType::Weight weight, PaletteColor ink, double lineHeight) {
  return styledText(std::move(text), textStyle(size, weight, lineHeight, 0, ink));
}

}  // namespace

// The fix is read from the store at the moment of the press, not from when the row was drawn.
// Doors, nav and loop are each optional: when one is unset its step is skipped, and the failure is
// still cleared at the end.
void DropFailureBanner::perform() const {
  if (!store || !store->failure()) return;
  switch (store->failure()->fix()) {
    case DropFix::openWiFiSettings:
      if (doors.openWiFiSettings) doors.openWiFiSettings();
      break;
    case DropFix::freeUpSpace:
      if (doors.openDownloads) doors.openDownloads();
      break;
    case DropFix::checkForUpdates:
      if (doors.openSettings) doors.openSettings("about");
      break;
    // Both lead to the same settings page, "drop".
    case DropFix::resendEmail:
    case DropFix::openSettings:
      if (doors.openSettings) doors.openSettings("drop");
      break;
    case DropFix::signIn:
    case DropFix::chooseName:
    case DropFix::pickAnotherName:
      if (nav) nav->goHome();
      break;
    case DropFix::tryAgain:
    case DropFix::tryAgainLater:
    case DropFix::sendAgain:
      // Spawned rather than awaited, so the press returns at once and the failure is cleared below
      // without waiting for the refresh.
      if (loop) platform::spawn(*loop, retryTask(store));
      break;
    case DropFix::copyInviteLink: store->copyInviteLink(); break;
    case DropFix::ok:
    case DropFix::sendLinkInstead:
    case DropFix::askAgain:
    case DropFix::checkWith:
      break;
  }
  // The retry refreshes later: the failure goes now, and comes back if it fails again.
  store->clearFailure();
}

View DropFailureBanner::body(Ctx&) const {
  if (!store || !store->failure()) return View(EmptyView());
  // A reference into the store, for use while building the row only. The button actions below
  // don't capture it, because clearing the failure would leave it dangling.
  const DropFailure& failure = *store->failure();
  const Glyph glyph = dropBannerGlyph(failure.glyph());
  // The glyph sits in a column of fixed width, so the text starts at the same place whichever
  // glyph is shown. It is hidden from accessibility because the title beside it carries the
  // meaning. The huge maximum width lets the text take the spare room.
  std::vector<View> row{
      glyphs::view(glyph, 11.2 * glyphs::sizeFactor(glyph), Font::medium, 16)
          .frame(16, 16)
          .foregroundColor(tintColor(dropBannerTint(failure.kind)))
          .accessibilityHidden(true)
          .frame(22, std::nullopt),
      VStack(HAlign::leading, 2,
             {styled(failure.title(), 12.5, HalvoType::Weight::semibold, Palette::ink, 1.3),
              styled(failure.message(now, locale, store->timeZone()), 11.5, HalvoType::Weight::regular,
                     Palette::inkSecondary, 1.35)
                  .fixedSize(false, true)})
          .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading()))};
  HalvoButton fix;
  fix.title = failure.fixTitle();
  fix.kind = HalvoButton::Kind::secondary();
  fix.size = HalvoButton::Size::small;
  // Captures a copy of the banner, since this view value may be gone by the time the button is
  // pressed. The copy still points at the same store, which must outlive it.
  fix.action = [banner = *this] { banner.perform(); };
  row.push_back(View(fix));
  // With the ok fix the main button does nothing but clear the failure, so a dismiss button would
  // repeat it. Other fixes get one, to clear the failure without acting on it.
  if (failure.fix() != DropFix::ok) {
    IconButton dismiss;
    dismiss.glyph = Glyph::xmark;
    dismiss.label = "Dismiss";
    dismiss.glyphSize = 12;
    dismiss.weight = Font::medium;
    dismiss.ink = Palette::inkTertiary;
    dismiss.action = [s = store] { s->clearFailure(); };
    row.push_back(View(dismiss));
  }
  return HStack(VAlign::center, 10, std::move(row))
      .padding(EdgeInsets{10, 12, 10, 10})
      .background(Shape::roundedRect(12).fill(Palette::dropWhite07))
      .id("drop.banner");
}

}  // namespace halvo
