// The passwords page: a pairing request over everything, the no-vault state, the pane of
// the model's phase and route under the route's band, and the drop of a file to import.
#include <filesystem>

#include "codes/screen/CodesScreen.hpp"
#include "codes/screen/CodesSyncScreens.hpp"
#include "kit/views/SurfaceState.hpp"
#include "passwords/bridge/PasswordsPairingPane.hpp"
#include "passwords/detail/PasswordsDetailPanes.hpp"
#include "passwords/editor/PasswordsAddCodePane.hpp"
#include "passwords/editor/PasswordsEditorPane.hpp"
#include "passwords/import/panes/PasswordsImportPane.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "passwords/list/PasswordsScreenBand.hpp"
#include "platform/Log.hpp"

namespace halvo {

using namespace ui;
using Route = PasswordsModel::Route;
using Phase = PasswordsModel::Phase;

namespace {

// Names a route as case and id, such as "detail:abc". PasswordsScreen::body gives the result to
// the pane as its view id, so two logins opened one after the other count as different panes even
// though the case is the same.
std::string routeKey(const Route& r) {
  // Indexed by the numeric value of the route's kind: the entries must stay in the order the enum
  // declares its cases, and a new case needs an entry here, or the lookup in the return reads the
  // wrong name or past the end.
  static constexpr const char* names[] = {"detail", "reveal", "twoLogins", "history", "conflict",
                                          "edit",   "list",   "add",       "addCode", "importing"};
  return std::string(names[static_cast<int>(r.kind)]) + ":" + r.id;
}

std::function<void(const std::string&)> logTo(const PasswordsPanel& panel) {
  if (panel.log) return panel.log;
  return [](const std::string& line) { platform::Log::line(line); };
}

// Searches the rows in order and answers null when none has the id. The pointer refers to an
// element of what rows() hands out, so use it at once and don't keep it across a change of the
// model.
const PasswordsRowItem* rowWithID(const PasswordsModel& m, const std::string& id) {
  for (const auto& row : m.rows())
    if (row.id == id) return &row;
  return nullptr;
}

// Builds a back action for a band. It holds the model weakly, so a band kept by someone else
// doesn't keep the model alive, and does nothing once the model is gone; the target route is
// copied in.
std::function<void()> goTo(const std::shared_ptr<PasswordsModel>& model, Route to) {
  std::weak_ptr<PasswordsModel> weak = model;
  return [weak, to] {
    if (auto m = weak.lock()) m->setRoute(to);
  };
}

// Shown once per showing, not once per redraw: the view that carries it logs as it appears.
View loggedOnAppear(View view, std::function<void(const std::string&)> log, std::string line) {
  return view.onAppear([log = std::move(log), line = std::move(line)] { log(line); });
}

// Picks the pane for the model's current route. Edit and add share one editor pane and differ only
// in the id, which add leaves empty. An importing route without an import model falls back to the
// list and logs that.
View routePane(const std::shared_ptr<PasswordsModel>& model, const PasswordsPanel& panel) {
  const Route& route = model->route();
  switch (route.kind) {
    case Route::Case::list: return View(PasswordsListPane{model, panel});
    case Route::Case::detail: return View(PasswordsDetailPane{model, route.id});
    case Route::Case::conflict: return View(PasswordsConflictPane{model, route.id});
    case Route::Case::reveal: return View(PasswordsRevealPane{model, route.id, panel.ownKeys});
    case Route::Case::twoLogins: return View(PasswordsTwoLoginsPane{model, route.id});
    case Route::Case::history: return View(PasswordsHistoryPane{model, route.id});
    case Route::Case::edit:
      return View(PasswordsEditorPane{model, route.id, panel.requestKey, panel.pinOpen, panel.ownKeys, panel.editors});
    case Route::Case::add:
      return View(PasswordsEditorPane{model, std::nullopt, panel.requestKey, panel.pinOpen, panel.ownKeys, panel.editors});
    case Route::Case::addCode: return View(PasswordsAddCodePane{model, panel});
    case Route::Case::importing: {
      auto screen = model->importScreen.get();
      if (!screen)
        return loggedOnAppear(View(PasswordsListPane{model, panel}), logTo(panel),
                              "Halvo Passwords: import route with no import model (shown the list)");
      // A run that finished while the pane was away lands on its done page on return.
      std::weak_ptr<PasswordsImportScreenModel> weakScreen = screen;
      // Held weakly, so the appear action doesn't itself keep the import model alive.
      return View(PasswordsImportPane{screen, panel}).onAppear([weakScreen] {
        if (auto s = weakScreen.lock()) s->settleFinishedRun();
      });
    }
  }
  // Reached only if the kind holds none of the cases above.
  return View();
}

}  // namespace

// Works out back label, title and back action for the current route. No value means no band: there
// is no model, or the import route has no import model. The caller decides who draws it.
std::optional<CodesPageBand> passwordsScreenBand(const std::shared_ptr<PasswordsModel>& model,
                                              const std::shared_ptr<CodesModel>& codes,
                                              const std::shared_ptr<PasswordsEditorSessions>& editors) {
  if (!model) return std::nullopt;
  const auto& m = *model;
  const Route& route = m.route();
  const std::string filterLabel = m.filter() == PasswordsModel::Filter::codes ? "Codes" : "Passwords";
  const PasswordsRowItem* row = rowWithID(m, route.id);
  // Stays empty when the rows hold no such id; detail and conflict then show a band without a
  // title, while reveal, history and two logins use a fallback word.
  const std::optional<std::string> rowName = row ? std::optional(row->name) : std::nullopt;
  auto band = [](std::optional<std::string> back, std::optional<std::string> title, std::function<void()> goBack) {
    CodesPageBand b;
    b.back = std::move(back);
    b.title = std::move(title);
    b.goBack = std::move(goBack);
    return b;
  };
  std::weak_ptr<PasswordsModel> weak = model;
  // Leaving goes through the open editor when there is one, so the route isn't changed behind its
  // back; without sessions or a current editor the model goes straight to the list. Both captures
  // are weak and are locked only for the call.
  auto leaveEditor = [weak, editors = std::weak_ptr<PasswordsEditorSessions>(editors)] {
    auto mm = weak.lock();
    if (!mm) return;
    const auto sessions = editors.lock();
    if (auto editor = sessions ? sessions->current(mm) : nullptr) editor->leave();
    else mm->setRoute(Route::list());
  };
  switch (route.kind) {
    case Route::Case::list:
      return band(std::nullopt, m.filter() == PasswordsModel::Filter::codes ? "Authenticator" : "Passwords", nullptr);
    case Route::Case::detail:
    case Route::Case::conflict: return band(filterLabel, rowName, goTo(model, Route::list()));
    case Route::Case::reveal: return band(rowName.value_or("Passwords"), "Password", goTo(model, Route::detail(route.id)));
    case Route::Case::history: return band(rowName.value_or("Passwords"), "History", goTo(model, Route::detail(route.id)));
    case Route::Case::twoLogins: {
      // Counts login rows with the same website, the row itself included if it is a login. Three
      // such rows give "3 logins"; a count of 1 or 0 is raised to 2 below, and 2 is also used when
      // the row isn't found.
      std::int64_t count = 2;
      if (row) {
        count = 0;
        for (const auto& other : m.rows())
          count += other.kind == PasswordsRowItem::Kind::login && other.website == row->website;
      }
      return band(rowName.value_or(filterLabel), std::to_string(std::max<std::int64_t>(count, 2)) + " logins",
                  goTo(model, Route::detail(route.id)));
    }
    case Route::Case::edit: return band(filterLabel, "Edit login", leaveEditor);
    case Route::Case::add: return band(filterLabel, "Add a login", leaveEditor);
    case Route::Case::addCode:
      // The codes screen's own band wins while it has one; the plain band below is the fallback.
      if (auto own = codesScreenBand(codes)) return own;
      return band(filterLabel, "Add a code", goTo(model, Route::list()));
    case Route::Case::importing:
      if (const auto& screen = m.importScreen.get()) return passwordsImportScreenBand(screen);
      return std::nullopt;
  }
  return std::nullopt;
}

View PasswordsScreen::body(Ctx& ctx) const {
  // A browser waiting for its answer takes the whole page, with or without a vault.
  if (pairing)
    if (const auto& request = pairing->request()) return View(PasswordsPairingPane{pairing, *request});
  // Must come before the model is dereferenced below. This branch returns early, so it has no
  // band, drop handling or refresh.
  if (!model) {
    SurfaceState state;
    state.kind = SurfaceState::Kind::empty;
    state.glyph = Glyph::key;
    state.sentence = "Halvo couldn't read your passwords on this Mac. Your codes are safe.";
    return loggedOnAppear(View(SurfaceStateView{state, SurfaceStateView::Layout::regular, std::nullopt})
                              .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(200)),
                          logTo(panel), "Halvo Passwords: screen shown with no vault (this build has none wired)");
  }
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
      b.title = "Reading your codes from the keychain";
      pane = View(b);
      break;
    }
    case Phase::Case::locked:
    // Locked and ready share the routed pane, so locking doesn't by itself change the route or the
    // pane's id.
    case Phase::Case::ready: pane = routePane(model, panel).id(ViewId(routeKey(m.route()))); break;
  }
  std::vector<View> column;
  const auto& editors = panel.editors;
  // Null when the panel has no editors or their codes seam is unset; it is passed on as null to
  // the band.
  const auto codes = editors && editors->seams.codes ? editors->seams.codes() : nullptr;
  const auto band = passwordsScreenBand(model, codes, editors);
  // Drawn here only when the shell doesn't draw it, otherwise the page would show two bands.
  if (band && !panel.shellBand) column.push_back(codesBandView(*band, codes));
  column.push_back(std::move(pane));
  const bool reduce = ctx.env(env::reduceMotion);
  auto files = panel.droppedFiles;
  View page = VStack(HAlign::leading, 10, std::move(column))
      .env(codesSync, panel.sync ? panel.sync() : nullptr)
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), m.problem.get())
      .onDrop({DropType::fileURL}, Binding<bool>::constant(false),
              [weak, files](const DropPayload& payload, Point) {
                // Taken whenever it carries a file, whatever the model then makes of it;
                // a drop with no file at all is refused and reaches nobody.
                if (payload.fileURLs.empty()) return false;
                // Only the first path is used: a drop of three files hands over one.
                const auto paths = files ? files(payload) : payload.fileURLs;
                auto s = weak.lock();
                // Still answers true, since the drop did carry a file.
                if (!s) return true;
                // A file that gave no local address still reaches the import, which says why.
                if (paths.empty()) s->acceptDroppedFile(std::nullopt);
                else s->acceptDroppedFile(std::filesystem::path(paths.front()));
                return true;
              })
      .task([weak](TaskScope& scope) {
        // The refresh belongs to this showing: the token lives as long as the scope, so a
        // refresh still waiting to start when the page leaves is dropped, and one under way
        // is cancelled.
        auto s = weak.lock();
        if (!s) return;
        // Only the lifetime of this pointer matters, not the number in it.
        auto showing = std::make_shared<int>(0);
        std::stop_source stop;
        s->start(showing, s->refresh(), stop);
        // Copies of a stop source share one stop state, so the captured copy reaches the refresh
        // started above. The lambda is mutable because reset changes its captured pointer.
        scope.onCancel([showing, stop]() mutable {
          showing.reset();
          stop.request_stop();
        });
      })
      .env(passwordsModelKey, model);
  // Under the shell's band the list, whose band names no way back, goes back to the page.
  return panel.shellBand ? panel.shellBand(std::move(page), band) : page;
}

}  // namespace halvo
