#include "app/CodesScreenWiring.hpp"

#include "app/DesktopBuild.hpp"
#include "app/NotchPanelHold.hpp"
#include "passwords/models/PasswordsModel.hpp"

#include "codes/CodesModel.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "app/PagerWiring.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "notch/NotchOpeners.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/ScreenHost.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

ui::View codesShellBand(ui::View page, const std::optional<CodesPageBand>& band) {
  std::optional<ScreenBandAsk> ask;
  if (band) {
    ask = ScreenBandAsk{band->back, band->title, band->goBack, band->bare, std::nullopt, band->beat};
    if (band->shape) ask->shape = ScreenBandAsk::Shape{band->shape->width, band->shape->radius};
  }
  return page.preference(screenBandKey, std::move(ask));
}

PanelScreenMaker withCodesScreen(PanelScreenMaker next, std::function<std::shared_ptr<CodesModel>()> model,
                                 std::shared_ptr<platform::Pasteboard> pasteboard, std::shared_ptr<ShortcutBook> book) {
  return [next = std::move(next), model = std::move(model), pasteboard = std::move(pasteboard), book = std::move(book)](
             WidgetKind kind, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (kind == WidgetKind::codes) {
      auto codes = model ? model() : nullptr;
      if (!codes) return next ? next(kind, vm) : std::nullopt;
      std::weak_ptr<NotchViewModel> weak = vm;
      CodesPanel panel;
      app::holdOnNotch(panel, vm, "codes");
      panel.sync = [model] { return CodesSyncModel::current(model); };
      panel.notchWidth = [weak] {
        auto v = weak.lock();
        return v ? v->geometry().notchWidth : NotchGeometry{}.notchWidth;
      };
      panel.shellBand = codesShellBand;
      panel.book = book;
      // The host sizes the island by a bare band and hands the size back when the screen goes.
      ui::View page = ui::View(CodesScreenPage{codes, panel});
      return pasteboard ? page.environmentObject(pasteboard) : page;
    }
    return next ? next(kind, vm) : std::nullopt;
  };
}

std::function<std::optional<ui::View>(WidgetKind)> codesBandBeat(std::function<std::shared_ptr<CodesModel>()> model) {
  return [model = std::move(model)](WidgetKind kind) -> std::optional<ui::View> {
    auto codes = kind == WidgetKind::codes && model ? model() : nullptr;
    if (!codes) return std::nullopt;
    return codesPeriodRing(codes);
  };
}

namespace app {

void wireCodesScreens(DesktopBuild& b) {
  auto& seams = b.seams;
  auto& given = b.given;
  // The display's pasteboard outlives the notches that show the codes.
  std::shared_ptr<platform::Pasteboard> pasteboard(&b.d.display->pasteboard(), [](platform::Pasteboard*) {});
  seams.panelScreen = withCodesScreen(std::move(seams.panelScreen), given.codesModel, pasteboard, given.shortcuts);
  seams.bandBeat = codesBandBeat(given.codesModel);
}

void wireCodesNotchHooks(DesktopBuild& b) {
  auto& d = b.d;
  auto& given = b.given;
  // The passwords page adding a code shows the codes' own flow: a found code stays there.
  d.codesHooks = registerCodesNotchHooks(*d.notches, [passwords = given.passwordsModel, all = d.notches->allViewModels()] {
    auto model = passwords ? passwords() : nullptr;
    if (!model || model->route().kind != PasswordsModel::Route::Case::addCode) return false;
    for (const auto& vm : all())
      if (vm->state() == NotchViewModel::PanelState::open && vm->screen() == WidgetKind::passwords) return true;
    return false;
  });
}

}  // namespace app

}  // namespace halvo
