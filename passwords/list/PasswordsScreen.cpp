// The passwords page: the pane of the model's route while the vault is locked or ready,
// a waiting face while it opens and a failure box while it cannot be used.
#include "codes/parts/CodesParts.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "passwords/detail/PasswordsDetailPanes.hpp"
#include "passwords/editor/PasswordsEditorPane.hpp"
#include "passwords/list/PasswordsListViews.hpp"

namespace halvo {

using namespace ui;
using Route = PasswordsModel::Route;
using Phase = PasswordsModel::Phase;

namespace {

std::string routeKey(const Route& r) {
  static constexpr const char* names[] = {"detail", "reveal", "twoLogins", "history", "conflict",
                                          "edit",   "list",   "add",       "addCode", "importing"};
  return std::string(names[static_cast<int>(r.kind)]) + ":" + r.id;
}

// The back link above a login's panes.
View backBand(const std::shared_ptr<PasswordsModel>& model, const Route& route) {
  if (route.kind == Route::Case::list) return View();
  std::weak_ptr<PasswordsModel> weak = model;
  const bool toLogin = route.kind == Route::Case::reveal || route.kind == Route::Case::twoLogins ||
                       route.kind == Route::Case::history || route.kind == Route::Case::conflict;
  const std::string id = route.id;
  CodesLink back;
  back.title = toLogin ? "Login" : "Passwords";
  back.glyph = Glyph::chevronLeft;
  back.glyphWeight = 2.2;
  back.action = [weak, toLogin, id] {
    auto m = weak.lock();
    if (!m) return;
    if (m->route().kind == Route::Case::importing) m->closeImport();
    else m->setRoute(toLogin ? Route::detail(id) : Route::list());
  };
  return HStack(VAlign::center, 8, {View(back), Spacer()});
}

}  // namespace

View PasswordsScreen::body(Ctx&) const {
  if (!model) return View();
  auto& m = *model;
  const Phase& phase = m.phase();
  std::weak_ptr<PasswordsModel> weak = model;
  View pane;
  switch (phase.kind) {
    case Phase::Case::unavailable:
      pane = View(PasswordsFailurePane{phase.why, "Try again", [weak] {
        if (auto s = weak.lock()) s->start(s->refresh());
      }});
      break;
    case Phase::Case::opening: {
      CodesLockedBody b;
      b.glyph = Glyph::key;
      b.title = "Opening your passwords";
      pane = View(b);
      break;
    }
    case Phase::Case::locked:
    case Phase::Case::ready: {
      const Route& route = m.route();
      switch (route.kind) {
        case Route::Case::list: pane = View(PasswordsListPane{model, panel}); break;
        case Route::Case::detail: pane = View(PasswordsDetailPane{model, route.id}); break;
        case Route::Case::conflict: pane = View(PasswordsConflictPane{model, route.id}); break;
        case Route::Case::reveal: pane = View(PasswordsRevealPane{model, route.id}); break;
        case Route::Case::twoLogins: pane = View(PasswordsTwoLoginsPane{model, route.id}); break;
        case Route::Case::history: pane = View(PasswordsHistoryPane{model, route.id}); break;
        case Route::Case::edit: pane = View(PasswordsEditorPane{model, route.id, panel.requestKey, panel.pinOpen}); break;
        case Route::Case::add: pane = View(PasswordsEditorPane{model, std::nullopt, panel.requestKey, panel.pinOpen}); break;
        case Route::Case::addCode:
        case Route::Case::importing: {
          HalvoButton back;
          back.title = "Back to Passwords";
          back.action = [weak] {
            if (auto s = weak.lock()) s->setRoute(Route::list());
          };
          CodesLockedBody b;
          b.glyph = Glyph::key;
          b.title = route.kind == Route::Case::importing ? "Import passwords" : "Add a code";
          b.sentence = "This part of Halvo Passwords isn't on Linux yet.";
          b.acts = {View(back)};
          pane = View(b);
          break;
        }
      }
      pane = VStack(HAlign::leading, 10, {backBand(model, route), pane.id(ViewId(routeKey(route)))});
      break;
    }
  }
  return VStack(HAlign::leading, 0, {panel.card ? panel.card() : View(), pane})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .onAppear([weak] {
        if (auto s = weak.lock()) s->start(s->refresh());
      })
      .env(passwordsModelKey, model);
}

}  // namespace halvo
