/*
 * Moves the model between screens and does the work tied to each move. setRoute ignores a route
 * equal to the current one; otherwise it stores the new one, clears problem and refusedDuplicate,
 * and lets enterRoute drop a pending import, begin or end a scan run and update the mark on
 * screen. A caller that wants a problem shown on the new route must therefore set it after
 * setRoute. goBack follows backRoute, where nullopt means there is no way back.
 */
#include "codes/CodesModel.hpp"

namespace halvo {

using Kind = CodesModel::Route::Kind;
using Add = CodesModel::AddStep::Kind;
using Import = CodesModel::ImportStep::Kind;

void CodesModel::setRoute(Route next) {
  Route old = route_.peek();
  if (next == old) return;
  route_ = std::move(next);
  routeDidSet(old);
}

void CodesModel::routeDidSet(const Route& old) {
  problem = std::nullopt;
  refusedDuplicate = std::nullopt;
  enterRoute(old);
}

void CodesModel::enterRoute(const Route& from) {
  const Route to = route_.peek();
  auto adding = [](const Route& r) { return r.kind == Kind::add || r.kind == Kind::importing; };
  auto mark = [this](const CodesScanMark& m) {
    if (seams.scanner.mark) seams.scanner.mark(m);
  };
  // Moves between adding and importing keep the parts read so far; only leaving both drops them.
  if (adding(from) && !adding(to)) forgetImport();
  const bool wasScan = from.isAdd(Add::scan), isScan = to.isAdd(Add::scan);
  // A new number makes passes of the old run stale. Entering at 1, leaving at 2 and entering again
  // at 3 means that a late pass for 1 no longer matches.
  if (wasScan && !isScan) ++scanRun;
  if (isScan && !wasScan) {
    ++scanRun;
    foundIn = std::nullopt;
    foundMark = CodesScanMark::none();
    mark(CodesScanMark::sweeping());
    std::weak_ptr<CodesModel> weak = weak_from_this();
    int run = scanRun;
    seams.schedule(0, [weak, run] {
      if (auto self = weak.lock()) self->resumeScan(run);
    });
  }
  if (to.isAdd(Add::found))
    mark(foundMark);
  else if (!isScan && (wasScan || from.isAdd(Add::found)))
    mark(CodesScanMark::none());
}

CodesModel::Route CodesModel::scanStart() const {
  switch (seams.scanner.access()) {
    case CodesScreenAccess::granted: return Route::adding(Add::scan);
    case CodesScreenAccess::notAsked: return Route::adding(Add::allow);
    case CodesScreenAccess::denied: return Route::adding(Add::denied);
  }
  // Reached only by a value outside the cases above, which counts as denied.
  return Route::adding(Add::denied);
}

std::optional<CodesModel::Route> CodesModel::backRoute() const {
  const Route& r = route_.peek();
  switch (r.kind) {
    case Kind::confirmDelete:
    case Kind::edit:
    case Kind::exporting:
    case Kind::duplicates:
    case Kind::trash: return Route::list();
    case Kind::confirmDeleteAll: return Route::trash();
    case Kind::setup:
    case Kind::list: return std::nullopt;
    case Kind::add:
      switch (r.add.kind) {
        // These steps go back through scanStart, which asks for access afresh and may answer with
        // the allow or denied step instead of the scan.
        case Add::found:
        case Add::pick:
        case Add::image:
        case Add::paste: return scanStart();
        case Add::added:
        case Add::scan:
        case Add::allow:
        case Add::denied:
        case Add::reading:
        case Add::typeKey: return Route::list();
      }
      return Route::list();
    case Kind::importing:
      switch (r.importing.kind) {
        case Import::password:
        case Import::review: return Route::importingStep(ImportStep::choose());
        case Import::progress: return std::nullopt;
        case Import::done: return Route::list();
        case Import::choose: return scanStart();
      }
      return std::nullopt;
  }
  return std::nullopt;
}

void CodesModel::goBack() {
  if (auto back = backRoute()) setRoute(std::move(*back));
}

}  // namespace halvo
