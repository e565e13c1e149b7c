// The codes model's share that finds codes where the person shows them: QR codes on the
// screen, a still of one chosen window and an image file, with the Screen Recording
// steps and the parts of a Google export collected across scans.
#include "codes/CodesMath.hpp"
#include "codes/CodesModel.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace {
using Add = CodesModel::AddStep::Kind;
using Import = CodesModel::ImportStep::Kind;
using Kind = CodesModel::Route::Kind;
constexpr double kNextPass = 1.0;

// No batch counts as complete, so an ordinary code is not held back to wait for further parts.
bool complete(const std::optional<CodesImportPreview::Batch>& batch) { return !batch || batch->missing().empty(); }
}  // namespace

void CodesModel::allowScreenRecording() {
  // A missing request seam counts as a refusal, just like a false answer.
  if (seams.scanner.request && seams.scanner.request()) {
    setRoute(Route::adding(Add::scan));
    return;
  }
  seams.log(CodesFailure::of(CodesFailure::Kind::screenRecordingOff).logLine());
  setRoute(Route::adding(Add::denied));
}

void CodesModel::screenFixPressed(const PermissionFix& fix) {
  // Read before the fix runs, so the log tells the phase in which the button was pressed.
  const PermissionPhase phase = seams.scanner.screenGuide ? seams.scanner.screenGuide() : PermissionPhase::fresh;
  seams.log("Halvo Codes: " + fix.title + " pressed on the Screen Recording refusal (" + std::string(toString(phase)) +
            ")");
  if (seams.scanner.screenFix) seams.scanner.screenFix(fix);
}

void CodesModel::scanNext() {
  // The code shown last is probably still on screen; without this the next pass would pick it
  // again. The hash moves to passedOver, which scanPass skips.
  if (lastFoundHash) {
    passedOver.insert(*lastFoundHash);
    lastFoundHash.reset();
  }
  setRoute(scanStart());
}

// Puts the batch back as the one being collected, then looks for the next part by scanning if
// access is granted, or else through the window picker.
void CodesModel::scanNextPart(const CodesImportPreview::Batch& batch) {
  scanBatch = batch;
  if (seams.scanner.access && seams.scanner.access() == CodesScreenAccess::granted)
    setRoute(Route::adding(Add::scan));
  else
    pickWindow();
}

void CodesModel::resumeScan(int run) {
  // A scheduled call may arrive after the person has left the scan or begun a new one; its run
  // number then no longer fits and the pass is not started.
  if (scanRun != run || !route_.peek().isAdd(Add::scan)) return;
  startStep(scanPass(run), StepHolds::nothing);
}

// The next pass a second from now, entered through resumeScan.
static void scheduleNextPass(CodesModel& model, int run) {
  std::weak_ptr<CodesModel> weak = model.weak_from_this();
  model.seams.schedule(kNextPass, [weak, run] {
    if (auto self = weak.lock()) self->resumeScan(run);
  });
}

// One look at the screen. While the run lasts, a pass that finds nothing or fails to capture
// schedules the next, while a refused look ends on the denied step. The run is compared again
// after the awaits, since the person may leave during any of them, and a stale pass must not
// change the route or schedule another.
platform::Task<void> CodesModel::scanPass(int run) {
  if (scanRun != run || !route_.peek().isAdd(Add::scan)) co_return;
  auto self = shared_from_this();
  CodesScreenLook look = co_await seams.scanner.look();
  if (look.kind == CodesScreenLook::Kind::refused) {
    if (scanRun == run) {
      seams.log(CodesFailure::of(CodesFailure::Kind::screenRecordingOff).logLine());
      setRoute(Route::adding(Add::denied));
    }
    co_return;
  }
  if (look.kind == CodesScreenLook::Kind::failed) {
    if (scanRun == run) {
      const CodesFailure failure = CodesFailure::captureFailed(look.reason);
      seams.log(failure.logLine());
      // The route stays on the scan, so the problem remains visible while the next pass is already
      // scheduled.
      problem = failure;
      scheduleNextPass(*this, run);
    }
    co_return;
  }
  std::optional<CodesScreenQR> picked;
  for (const CodesScreenShot& shot : look.shots) {
    std::vector<CodesScreenQR> codes = co_await seams.scanner.find(shot);
    for (const CodesScreenQR& code : codes) {
      const std::string hash = CodesMath::shortHash(code.payload);
      // Skips codes passed over earlier and batch parts already read, so that with several codes
      // on screen each pass can get to one not yet handled. The first such code ends the search
      // through all the shots.
      if (passedOver.contains(hash) || batchParts.contains(hash)) continue;
      picked = code;
      break;
    }
    if (picked) break;
  }
  if (scanRun != run || !route_.peek().isAdd(Add::scan)) co_return;
  if (!picked) {
    scheduleNextPass(*this, run);
    co_return;
  }
  co_await readScreenCode(std::move(*picked), run);
}

// Asks the notch to open on the codes; a notch that could not open is logged.
static void askSurface(CodesModel& model, const std::string& what) {
  if (model.seams.surface && model.seams.surface() == std::optional<bool>(false))
    model.seams.log("Halvo Codes: " + what + " finished but the notch could not open to show it");
}

// Reads one code from the screen. Unreadable codes and incomplete batches let the scan go on; a
// complete result ends it by moving to the found or review step.
platform::Task<void> CodesModel::readScreenCode(CodesScreenQR code, int run) {
  if (!vault) {
    seams.log("Halvo Codes: a QR code was found on screen but the vault is not open; the scan stops here");
    co_return;
  }
  auto self = shared_from_this();
  auto store = vault;
  const std::string hash = CodesMath::shortHash(code.payload);
  CodesImportSource source = CodesImportSource::ofText(code.payload);
  CodesVault::Result<CodesImportPreview> read = co_await store->readImport(std::move(source), std::nullopt);
  if (!read) {
    // Kept even if the run has ended, so a later scan does not stop at the same code again.
    passedOver.insert(hash);
    seams.log(read.error().logLine());
    seams.log("Halvo Codes: a QR code on screen holds a code link Halvo could not read; passed over, scan goes on");
    if (scanRun == run) {
      // A QR code that is no setup code is an ordinary sight on a screen, so it is only logged;
      // other failures are also shown.
      if (read.error().kind != CodesFailure::Kind::notACode) {
        problem = read.error();
        askSurface(*this, "a scan");
      }
      scheduleNextPass(*this, run);
    }
    co_return;
  }
  if (scanRun != run || !route_.peek().isAdd(Add::scan)) co_return;
  const CodesImportPreview& preview = *read;
  // With parts 1 and 2 of 3 read, the batch is kept, the route stays on the scan, and the next
  // pass looks for part 3.
  if (!complete(preview.batch)) {
    batchParts.insert(hash);
    // Chimes only when the part changed the batch, so a reading that brings nothing new stays
    // silent.
    if (scanBatch.peek() != preview.batch) {
      if (seams.chime) seams.chime();
    }
    scanBatch = preview.batch;
    seams.log("Halvo Codes: read a part of a Google export on screen (parts " + preview.batch->receivedList() + " of " +
              std::to_string(preview.batch->total) + " in); looking for the rest");
    askSurface(*this, "a scan");
    scheduleNextPass(*this, run);
    co_return;
  }
  scanBatch = std::nullopt;
  batchParts.clear();
  if (seams.chime) seams.chime();
  foundIn = seams.scanner.appAt ? seams.scanner.appAt(code.globalCenter) : std::nullopt;
  // Must be set before showPreview: on entering the found step, enterRoute draws the mark from
  // foundMark.
  foundMark = CodesScanMark::found(code.displayID, code.rect);
  // Lets scanNext pass over this code later.
  lastFoundHash = hash;
  const std::size_t n = preview.entries.size();
  seams.log("Halvo Codes: found a QR code on screen (" + std::to_string(n) + (n == 1 ? " code" : " codes") + ")");
  showPreview(preview);
  askSurface(*this, "a scan");
}

// Picks the screen for what was read. One entry from a link or QR code, with no batch, goes to the
// found step; everything else goes to the review, including a single entry from a backup file or a
// batch with only one code.
void CodesModel::showPreview(const CodesImportPreview& preview) {
  if (complete(preview.batch)) {
    scanBatch = std::nullopt;
    batchParts.clear();
  }
  const bool single = preview.entries.size() == 1 && (preview.origin == CodesImportPreview::Origin::link ||
                                                       preview.origin == CodesImportPreview::Origin::qrCode);
  if (!preview.batch && single)
    setRoute(Route::adding(AddStep::found(preview)));
  else
    setRoute(Route::importingStep(ImportStep::review(preview)));
}

void CodesModel::forgetImport() {
  scanBatch = std::nullopt;
  batchParts.clear();
  if (vault) vault->forgetImport();  // the vault logs that the parts read were dropped
}

// The window picker's request: awaits the still and reads it; only the newest request
// clears `picking`.
static platform::Task<void> pickAndRead(std::shared_ptr<CodesModel> model, int turn) {
  // The caller's turn number tells this request from newer ones. A result that is neither a
  // failure nor a still changes nothing except perhaps picking.
  CodesScreenStill::Result result = co_await model->seams.system.pickWindow();
  if (result.kind == CodesScreenStill::Result::Kind::failed) {
    model->problem = result.failure;
    askSurface(*model, "a scan");
  } else if (result.kind == CodesScreenStill::Result::Kind::still) {
    // Asked for only once the still is there, so it reflects the batch as it stands then, not when
    // the picker opened.
    std::optional<CodesImportPreview> continuing = model->pendingBatchPreview();
    co_await model->readImage(std::move(result.image), std::move(continuing));
  }
  // If request 2 starts while 1 is still open, the end of 1 leaves picking true, and only the end
  // of 2 clears it.
  if (model->pickTurn == turn) model->picking = false;
}

void CodesModel::pickWindow() {
  if (picking.peek()) seams.log("Halvo Codes: the window picker was asked for again while it was up; showing it again");
  const int turn = ++pickTurn;
  picking = true;
  startStep(pickAndRead(shared_from_this(), turn), StepHolds::nothing, route_.peek());
}

// Reads codes from a still or an image file. A continuing preview makes it add to a batch in
// progress, and the reading step is then not shown, so the current screen stays until the answer.
platform::Task<void> CodesModel::readImage(GrayImage image, std::optional<CodesImportPreview> continuing) {
  if (!vault) co_return;
  auto self = shared_from_this();
  auto store = vault;
  const Route before = route_.peek();
  if (!continuing) setRoute(Route::adding(Add::reading));
  CodesImportSource source = CodesImportSource::ofImage(std::move(image));
  CodesVault::Result<CodesImportPreview> read = co_await store->readImport(std::move(source), std::move(continuing));
  if (read) {
    // An image has no place on the live screen, so the app and mark left by an earlier scan are
    // cleared before the preview is shown.
    foundIn = std::nullopt;
    foundMark = CodesScanMark::none();
    showPreview(*read);
  } else {
    // Returns to the route held before the reading step, then sets the problem, which the route
    // change would otherwise clear.
    setRoute(before);
    problem = read.error();
    seams.log(read.error().logLine());
  }
  askSurface(*this, "a scan");
}

void CodesModel::readImageFile(const std::optional<Path>& file) {
  // No file, no image reader and an unreadable image all end in the same failure, before any step
  // starts.
  auto image = file && seams.system.readImage ? seams.system.readImage(*file) : std::nullopt;
  if (!image) {
    const CodesFailure failure = CodesFailure::fileUnreadable("not an image this Mac can read");
    platform::Log::line(failure.logLine());
    problem = failure;
    return;
  }
  startStep(readImage(std::move(*image), std::nullopt), StepHolds::nothing, route_.peek());
}

void CodesModel::chooseImage() {
  const bool steppedAside = seams.stepAside && seams.stepAside();
  std::weak_ptr<CodesModel> weak = weak_from_this();
  // Runs after the panel closes, or at once with no file if there is no chooser. The surface is
  // asked for again first, so the result has somewhere to appear.
  auto chosen = [weak, steppedAside](std::optional<Path> file) {
    auto self = weak.lock();
    if (!self) return;
    self->returnFromSystemPanel(steppedAside);
    if (file) self->readImageFile(*file);
  };
  if (seams.system.chooseFile)
    seams.system.chooseFile({CodesFileType::image}, "Choose an image\u2026", std::move(chosen));
  else
    chosen(std::nullopt);
}

void CodesModel::returnFromSystemPanel(bool steppedAside) {
  // Nothing was moved out of the way before the panel, so nothing needs to be opened again.
  if (!steppedAside) return;
  askSurface(*this, "a system panel");
}

// True while closing would interrupt something: typing, setup, adding, importing, or choosing an
// export. The finished steps of adding, importing and exporting do not hold it open, and the
// list-like screens do so only while busy. Outside the codes and notSetUp phases the answer is
// false, whatever the route.
bool CodesModel::holdsNotchOpen() const {
  const Phase::Kind p = phase().kind;
  if (p != Phase::Kind::codes && p != Phase::Kind::notSetUp) return false;
  const Route& r = route();
  switch (r.kind) {
    case Kind::edit: return true;
    case Kind::add: return r.add.kind != Add::added;
    case Kind::importing: return r.importing.kind != Import::done;
    case Kind::setup: return true;
    case Kind::exporting: return r.exporting.kind == ExportStep::Kind::choose;
    case Kind::confirmDelete:
    case Kind::duplicates:
    case Kind::list:
    case Kind::trash:
    case Kind::confirmDeleteAll: return busy.get();
  }
  return busy.get();
}

}  // namespace halvo
