/*
 * Holds the state of the feedback form and carries a report from the draft to the server, keeping
 * it in an outbox until it is received. A send is queued first, then runs as a chain of callbacks:
 * diagnostics, picture, report, and finish, which records the outcome and may set a timer for
 * another try. start() loads the stored draft and outbox before refresh() opens the gate and
 * resumes a kept report. One send runs at a time, marked by the sending value, and callbacks check
 * the shared alive_ flag before they touch the model.
 */
#include "feedback/FeedbackModel.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>

#include "feedback/FeedbackPicture.hpp"
#include "feedback/FeedbackWords.hpp"
#include "platform/DurableFile.hpp"
#include "platform/FileURL.hpp"
#include "platform/Http.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

namespace {

// Knows the ASCII white space only and does not depend on the locale. It takes an unsigned char
// because a UTF-8 byte above 127 would be negative as a plain char on many platforms.
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Takes white space off both ends and leaves the inside as it is, so line breaks within the
// details survive. A text of nothing but white space ends with a equal to b and gives an empty
// string.
std::string trimmed(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && isSpace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && isSpace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Runs of white space as one space, and none at the ends: a subject of spaces is empty.
std::string collapsed(const std::string& s) {
  std::string out;
  bool gap = false;
  for (char c : s) {
    if (isSpace(static_cast<unsigned char>(c))) {
      gap = true;
      continue;
    }
    // A gap is written only when a further character follows it and something stands before it. So
    // "  a \n b " becomes "a b": the leading gap finds out empty, and the trailing one is never
    // written.
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

// Counts the UTF-16 code units a UTF-8 text would take, used for the character counts in the log
// lines. It reads lead bytes only and does not check that the text is well formed.
std::size_t utf16Units(const std::string& s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;  // continuation bytes
    // A lead byte of 0xF0 or more starts a four-byte character, which UTF-16 writes as a surrogate
    // pair. So the two bytes C3 A9 count as 1 and the four bytes F0 9F 98 80 count as 2.
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The next tries of a server that does not answer count its silences in a row.
int downAttempt(const FeedbackOutboxItem& item) {
  return item.waiting && item.waiting->kind == FeedbackWaiting::Kind::down ? item.waiting->attempt + 1 : 1;
}

// Counts line breaks plus one, so "a\nb" is 2 lines, while an empty text is 0. A break at the very
// end would add a line, but diagnosticsText takes those off before its text gets here.
int lineCount(const std::string& text) {
  if (text.empty()) return 0;
  return int(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace

// One attempt at sending one report. current_ and the callbacks of the attempt share it, so it
// lives until the last of them is gone. It holds the report's id and not a pointer, because
// outbox_ can change between two steps.
struct FeedbackModel::Send {
  std::string id;
  std::string ref;
  // True for the send started from the form, false for a later try of a kept report. Only a first
  // send composes the text, clears the form when it finishes and can be taken out of the outbox by
  // stop().
  bool first = true;
  bool withDiagnostics = true;
  // Its token goes to the HTTP calls, and the steps also ask it directly, so an answer that still
  // arrives after a stop changes nothing.
  std::stop_source stop;
};

// Fills in what the environment leaves out, so later code can call newID and readFile without
// testing them. Other hooks, such as copy, mail and session, may stay empty and are tested where
// they are used.
FeedbackModel::FeedbackModel(FeedbackEnvironment env) : env_(std::move(env)) {
  if (!env_.newID) env_.newID = [] { return platform::Uuid::random().toLowerString(); };
  if (!env_.readFile)
    env_.readFile = [](const std::string& path) -> std::optional<platform::Bytes> {
      auto bytes = platform::readFile(path);
      if (!bytes) return std::nullopt;
      return *bytes;
    };
  if (env_.watchNetwork) {
    // The weak pointer expires when the model is destroyed, and the flag behind it turns false at
    // shutDown() while the model may still exist. That is why a callback asks for both before it
    // uses this.
    std::weak_ptr<bool> alive = alive_;
    env_.watchNetwork([this, alive](bool online) {
      auto live = alive.lock();
      if (live && *live && online) backOnline();
    });
  }
}

void FeedbackModel::backOnline() {
  // The ids are gathered first so that the loop below does not walk outbox_ while tryAgain works
  // on it. A report that tryAgain turns down leaves sending empty, and the loop goes on to the
  // next one.
  std::vector<std::string> waiting;
  for (const auto& it : outbox_)
    if (it.waiting && it.waiting->kind == FeedbackWaiting::Kind::offline) waiting.push_back(it.id);
  // One at a time: a send under way leaves the rest to their minute's retry.
  for (const auto& id : waiting) {
    if (sending.peek()) break;
    tryAgain(id);
  }
}

FeedbackModel::~FeedbackModel() { shutDown(); }

// Ends all later work: timers are cancelled, the running send is told to stop, and the flag makes
// late callbacks return. It can run twice, since the destructor calls it again after an explicit
// call.
void FeedbackModel::shutDown() {
  *alive_ = false;
  draftSave_.cancel();
  for (auto& [id, timer] : retries_) timer.cancel();
  if (current_) current_->stop.request_stop();
  // With the store and the HTTP client gone, methods that are still called skip their disk and
  // network work, because they test these pointers first.
  env_.store = nullptr;
  env_.http = nullptr;
}

void FeedbackModel::log(const std::string& line) const {
  if (env_.log) env_.log(line);
  else platform::Log::line(line);
}

FeedbackTime FeedbackModel::now() const {
  return env_.loop ? env_.loop->clock().wallNow() : std::chrono::system_clock::now();
}

// Order matters here: refresh() looks through outbox_ for a report to resume, so the stored outbox
// has to be read before it. Without a store the form and the outbox start empty.
void FeedbackModel::start() {
  if (env_.store) {
    if (auto draft = env_.store->readDraft()) {
      // While quiet_ is set, draftChanged() returns at once. Filling the fields from the stored
      // draft therefore cannot write that draft again with a new time.
      quiet_ = true;
      kind.set(draft->kind);
      subject.set(draft->subject);
      details.set(draft->details);
      includeDiagnostics.set(draft->includeDiagnostics);
      picture.set(draft->picture);
      restoredDraftSavedAt.set(draft->savedAt);
      quiet_ = false;
    }
    outbox_ = env_.store->readOutbox();
    sentTexts_ = env_.store->readSent();
  }
  refresh();
}

// --- the form ---

void FeedbackModel::setKind(FeedbackKind k) {
  if (kind.peek() == k) return;
  kind.set(k);
  draftChanged();
}

// Setting the text it already holds returns early, so it neither notifies anyone nor restarts the
// delay before the draft is saved.
void FeedbackModel::setSubject(std::string text) {
  if (subject.peek() == text) return;
  subject.set(std::move(text));
  draftChanged();
}

void FeedbackModel::setDetails(std::string text) {
  if (details.peek() == text) return;
  details.set(std::move(text));
  draftChanged();
}

void FeedbackModel::setIncludeDiagnostics(bool on) {
  if (includeDiagnostics.peek() == on) return;
  includeDiagnostics.set(on);
  if (quiet_) return;
  log(on ? "Halvo Feedback: diagnostics included" : "Halvo Feedback: diagnostics left out (switched off for this report)");
  draftChanged();
}

// Counts the text in the form in which send() queues it, so the limits apply to what is really
// sent. A subject of three spaces counts 0 and canSend() refuses it; "a   b" counts 3.
std::size_t FeedbackModel::subjectCharacters(const std::string& s) { return platform::characterCount(collapsed(s)); }
std::size_t FeedbackModel::detailsCharacters(const std::string& s) { return platform::characterCount(trimmed(s)); }

bool FeedbackModel::canSend() const {
  const auto s = subjectCharacters(subject.get()), d = detailsCharacters(details.get());
  return s >= 1 && s <= kFeedbackSubjectMaxCharacters && d >= 1 && d <= kFeedbackDetailsMaxCharacters &&
         gate.get().kind == Gate::Kind::open &&
         !sending.get().has_value();
}

// Puts off the save until typing pauses: each change cancels the timer of the one before, so a run
// of quick edits is written once, after the last. With a delay of zero or no loop the draft is
// written at once.
void FeedbackModel::draftChanged() {
  if (quiet_) return;
  draftSave_.cancel();
  if (env_.draftSaveDelay.count() == 0 || !env_.loop) {
    saveDraft();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  draftSave_ = env_.loop->after(env_.draftSaveDelay, [this, alive] {
    if (alive.lock() && *alive.lock()) saveDraft();
  });
}

void FeedbackModel::saveDraft() {
  if (!env_.store) return;
  // A form without subject, details and picture counts as no draft, so the stored one is removed.
  // The kind and the diagnostics switch alone do not make a draft, but a subject of spaces does,
  // since the text is tested untrimmed.
  if (subject.peek().empty() && details.peek().empty() && !picture.peek()) {
    env_.store->clearDraft();
    return;
  }
  FeedbackDraft d{kind.peek(), subject.peek(), details.peek(), includeDiagnostics.peek(), now(), picture.peek()};
  if (auto w = env_.store->writeDraft(d); !w) {
    std::string line = "Halvo Feedback: the draft was not kept (";
    line += w.error().sentence();
    line += ")";
    log(line);
  }
}

// Empties the form but leaves the stored draft alone; clearForm() removes that too.
void FeedbackModel::startOver() {
  // A save still pending would find the emptied form and clear the stored draft, so it is
  // cancelled before the fields change.
  draftSave_.cancel();
  quiet_ = true;
  kind.set(FeedbackKind::bug);
  subject.set("");
  details.set("");
  includeDiagnostics.set(true);
  picture.set(std::nullopt);
  pictureProblem.set(std::nullopt);
  quiet_ = false;
  restoredDraftSavedAt.set(std::nullopt);
}

void FeedbackModel::clearForm() {
  startOver();
  if (env_.store) env_.store->clearDraft();
}

// --- pictures ---

bool FeedbackModel::paste(const platform::Pasteboard& pasteboard) {
  namespace T = platform::PasteboardType;
  // Files come before image data, and only the first one is taken. Once there is a file link the
  // paste counts as handled and gives true, even when the link cannot be used; the reason then
  // shows in pictureProblem.
  if (const auto urls = pasteboard.readFileURLs(); !urls.empty()) {
    if (auto path = platform::pathOfFileURL(urls.front(), platform::localHostName())) {
      attachFile(*path);
    } else {
      const auto name = std::filesystem::path(std::string(urls.front())).filename().string();
      pictureProblem.set(FeedbackPictureProblem{FeedbackPictureProblem::Kind::unreadable, feedbackPictureTypeName({}, name)});
      log("Halvo Feedback: picture not attached (the link is not to a file on this computer)");
    }
    return true;
  }
  // The types are tried in this order and the first with data wins, so a pasteboard that offers
  // both PNG and TIFF gives the PNG.
  const std::pair<std::string_view, const char*> order[] = {
      {T::png, "png"}, {T::jpeg, "jpg"}, {FeedbackPasteboardType::heic, "heic"}, {T::tiff, "tiff"}};
  for (const auto& [type, ext] : order) {
    auto data = pasteboard.data(type);
    if (!data) continue;
    std::string name = feedbackPictureFileName(false, now(), env_.zone);
    // The last three characters of the generated name are its extension; they are swapped for the
    // one that fits the type found, so "heic" makes the name one character longer.
    name.erase(name.size() - 3);
    name += ext;
    attachData(*data, name);
    return true;
  }
  return false;
}

// The whole job is packed into a function that holds copies of the path and the reader and does
// not touch the model, because preparePicture may run it on the work executor.
void FeedbackModel::attachFile(const std::string& path) {
  preparePicture([path, read = env_.readFile]() -> PictureAnswer {
    const std::string name = std::filesystem::path(path).filename().string();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The size is asked before the file is read, so a huge file is never loaded into memory. If
    // the size cannot be told, the read below decides, and its failure is reported as unreadable.
    if (!ec && size > FeedbackStore::kMaxFileBytes) {
      char text[32];
      // Decimal megabytes with one digit after the point: a size of 73,400,000 bytes is written as
      // 73.4.
      std::snprintf(text, sizeof text, "%.1f", double(size) / 1000000.0);
      return {std::unexpected(FeedbackPictureProblem{FeedbackPictureProblem::Kind::tooLarge, text}),
              "Halvo Feedback: picture not attached (the file is too large to read)"};
    }
    auto bytes = read ? read(path) : std::nullopt;
    if (!bytes)
      return {std::unexpected(FeedbackPictureProblem{FeedbackPictureProblem::Kind::unreadable, feedbackPictureTypeName({}, name)}),
              "Halvo Feedback: picture not attached (the file could not be read)"};
    return {prepareFeedbackPicture(*bytes, name)};
  });
}

void FeedbackModel::attachData(const platform::Bytes& data, const std::string& name) {
  preparePicture([data, name]() -> PictureAnswer { return {prepareFeedbackPicture(data, name)}; });
}

// Runs the slow preparation on the work executor and brings the answer back to the loop, where the
// model's state is changed. Without a work executor or a loop, both happen inside this call.
void FeedbackModel::preparePicture(std::function<PictureAnswer()> prepare) {
  if (!env_.work || !env_.loop) return takePicture(prepare());
  std::weak_ptr<bool> alive = alive_;
  env_.work->post([this, alive, prepare = std::move(prepare), loop = env_.loop]() mutable {
    // The shared pointer lets the answer, picture bytes included, pass to the second callback
    // without being copied; takePicture then moves it out.
    auto prepared = std::make_shared<PictureAnswer>(prepare());
    loop->post([this, alive, prepared] {
      if (alive.lock()) takePicture(std::move(*prepared));
    });
  });
}

// Ends each attempt to attach a picture. A failure sets pictureProblem and leaves a picture
// attached earlier in place; a success replaces that picture and clears the problem.
void FeedbackModel::takePicture(PictureAnswer answer) {
  auto& prepared = answer.prepared;
  if (!prepared) {
    pictureProblem.set(prepared.error());
    // A file that never got as far as being prepared brings its own finished log line, which is
    // used instead of the one built from the problem below.
    if (answer.unreadLine) {
      log(answer.unreadLine);
      return;
    }
    std::string line = "Halvo Feedback: picture not attached (";
    line += prepared.error().kind == FeedbackPictureProblem::Kind::tooLarge ? "too large: " : "unreadable: ";
    line += prepared.error().text;
    line += ")";
    log(line);
    return;
  }
  // The line is built before the picture is moved into the form, because it reads the size from
  // it.
  std::string line = "Halvo Feedback: picture attached (";
  line += prepared->megabytesText();
  line += " MB)";
  picture.set(std::move(*prepared));
  pictureProblem.set(std::nullopt);
  log(line);
  draftChanged();
}

void FeedbackModel::choosePicture() {
  if (!env_.choosePicture) {
    log("Halvo Feedback: choosing a picture failed (this desktop has no file chooser)");
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // No path means that nothing was chosen, which changes nothing and is not logged.
  env_.choosePicture([this, alive](std::optional<std::string> path) {
    auto live = alive.lock();
    if (live && *live && path) attachFile(*path);
  });
}

// Gives the set address only when it passes a narrow check, otherwise the built-in one. It needs
// exactly one @ with something on both sides, at most 254 bytes, no dash in front, and only ASCII
// letters, digits and the signs listed below. It does not ask for a dot after the @.
std::string feedbackSupportAddress(const std::optional<std::string>& setting) {
  if (!setting || setting->empty() || setting->size() > 254 || setting->front() == '-') return kFeedbackSupportAddress;
  const auto at = setting->find('@');
  if (at == 0 || at == std::string::npos || at + 1 == setting->size() || setting->find('@', at + 1) != std::string::npos)
    return kFeedbackSupportAddress;
  for (unsigned char c : *setting) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("@.-_+").find(char(c)) != std::string_view::npos;
    if (!plain) return kFeedbackSupportAddress;
  }
  return *setting;
}

// Gives a phrase without a capital or a full stop, because captureArea puts it in brackets inside
// a log line. The reason is added only when there is one.
std::string FeedbackCaptureError::sentence() const {
  std::string s = kind == Kind::noTool ? "no screenshot tool answers on this desktop" : "the screenshot tool failed";
  if (!reason.empty()) {
    s += ": ";
    s += reason;
  }
  return s;
}

bool FeedbackModel::openRecordingSettings() {
  if (env_.openRecordingSettings) return env_.openRecordingSettings();
  log("Halvo Feedback: System Settings did not open at Screen Recording (this desktop has no settings for it)");
  return false;
}

void FeedbackModel::captureArea() {
  if (!env_.captureArea) {
    log("Halvo Feedback: area capture not started (no screenshot tool answers on this desktop)");
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // The answer has three cases: an error, a success without a path, which is a cancelled capture,
  // and a path to the picture file. Only an unreadable file sets pictureProblem; the other two
  // failures are just logged.
  env_.captureArea([this, alive](FeedbackAreaShot shot) {
    auto live = alive.lock();
    if (!live || !*live) return;
    if (!shot) {
      std::string line = "Halvo Feedback: area capture not started (";
      line += shot.error().sentence();
      line += ")";
      log(line);
      return;
    }
    if (!*shot) {
      log("Halvo Feedback: area capture cancelled (nothing attached)");
      return;
    }
    auto bytes = env_.readFile(**shot);
    if (!bytes) {
      pictureProblem.set(FeedbackPictureProblem{FeedbackPictureProblem::Kind::unreadable, feedbackPictureTypeName({}, **shot)});
      log("Halvo Feedback: picture not attached (the screenshot could not be read)");
      return;
    }
    // The picture is named after the present time, not after the file the screenshot tool wrote.
    attachData(*bytes, feedbackPictureFileName(false, now(), env_.zone));
  });
}

void FeedbackModel::removePicture() {
  if (!picture.peek()) return;
  picture.set(std::nullopt);
  log("Halvo Feedback: picture removed");
  draftChanged();
}

// --- diagnostics ---

void FeedbackModel::diagnosticsText(std::function<void(const std::string&)> done) {
  // Several callers can ask at once, for instance a copy and a send. The first starts the
  // gathering and the others only join the list, so each gets the same text from a single run.
  diagnosticsWaiters_.push_back(std::move(done));
  if (diagnosticsWaiters_.size() > 1) return;  // the gathering under way answers it too
  std::weak_ptr<bool> alive = alive_;
  auto gathered = [this, alive](FeedbackDiagnosticsSnapshot snap) {
    auto live = alive.lock();
    if (!live || !*live) return;
    std::string text = std::move(snap.text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The summary needs four entries, one for each of its fields; a shorter one is passed over and
    // the summary shown before stays.
    if (snap.summary && snap.summary->size() >= 4)
      diagnosticsSummary.set(FeedbackDiagnosticsSummary{(*snap.summary)[0], (*snap.summary)[1], (*snap.summary)[2],
                                                        (*snap.summary)[3]});
    // The list is emptied before anyone is called. A waiter that asks for diagnostics again is
    // then the first in a new list and starts a new gathering, and the loop does not run over a
    // list that is growing.
    auto waiting = std::exchange(diagnosticsWaiters_, {});
    for (auto& w : waiting)
      if (w) w(text);
  };
  if (env_.diagnostics)
    env_.diagnostics(std::move(gathered));
  else
    gathered(FeedbackDiagnosticsSnapshot{});
}

void FeedbackModel::copyDiagnostics(std::function<void(bool)> done) {
  // This callback uses the model without its own check, because diagnosticsText tests the alive_
  // flag before it answers the waiters.
  diagnosticsText([this, done = std::move(done)](const std::string& text) {
    const bool ok = env_.copy && env_.copy(text);
    std::string line;
    if (ok) {
      line = "Halvo Feedback: diagnostics copied (";
      line += std::to_string(std::count(text.begin(), text.end(), '\n') + 1);
      line += " lines)";
    } else {
      line = "Halvo Feedback: diagnostics not copied (the clipboard refused ";
      line += std::to_string(utf16Units(text));
      line += " characters)";
    }
    log(line);
    if (done) done(ok);
  });
}

// Builds the readable report from the form as it stands, not from the queued item. The form must
// therefore stay filled until the text is composed after the diagnostics; finish() is what clears
// it.
std::string FeedbackModel::composedText(const std::string& diagnostics) const {
  const auto& words = FeedbackWords::kind(kind.peek());
  std::string text = "Kind: ";
  text += words.title;
  text += "\nSubject: ";
  text += collapsed(subject.peek());
  text += "\nFrom: ";
  text += gate.peek().email;
  text += "\n\n";
  text += trimmed(details.peek());
  text += "\n";
  if (const auto& p = picture.peek()) {
    text += "\nPicture: ";
    text += p->name;
    text += " (";
    text += std::to_string(p->pixelWidth);
    text += " x ";
    text += std::to_string(p->pixelHeight);
    text += ")\n";
  }
  if (includeDiagnostics.peek()) {
    text += "\n--- Diagnostics ---\n";
    text += diagnostics;
    text += "\n";
  } else {
    text += "\nDiagnostics: left out\n";
  }
  return text;
}

// --- sending ---

FeedbackOutboxItem* FeedbackModel::item(const std::string& id) {
  // The pointer leads into outbox_ and holds only until that vector changes, so each step looks
  // its report up again by id. A null result means the report has left the outbox.
  for (auto& i : outbox_)
    if (i.id == id) return &i;
  return nullptr;
}

void FeedbackModel::writeOutbox() {
  if (!env_.store) return;
  // Writes the whole list each time. A failed write is only logged, and the send goes on from the
  // list in memory.
  if (auto w = env_.store->writeOutbox(outbox_); !w) {
    std::string line = "Halvo Feedback: the outbox was not written (";
    line += w.error().sentence();
    line += ")";
    log(line);
  }
}

// Puts the report in the outbox and on disk before the first step runs, so it outlives a program
// that ends halfway. The form is left filled, which lets stop() drop the queued copy without
// losing what was written.
void FeedbackModel::send() {
  if (!canSend()) return;
  FeedbackOutboxItem queued;
  queued.id = env_.newID();
  queued.account = gate.peek().email;
  queued.kind = kind.peek();
  queued.subject = collapsed(subject.peek());
  queued.details = trimmed(details.peek());
  queued.picture = picture.peek();
  queued.createdAt = now();
  // A first text without the diagnostics, so that the stored item is never without one. begin()
  // composes it again once they are in.
  queued.text = composedText("");
  outbox_.push_back(queued);
  writeOutbox();
  FeedbackSendStages stages;
  stages.diagnostics = includeDiagnostics.peek() ? FeedbackStageState::underWay : FeedbackStageState::skipped;
  stages.picture = queued.picture ? FeedbackStageState::waiting : FeedbackStageState::skipped;
  stages.pictureTotal = queued.picture ? queued.picture->data.size() : 0;
  stages.report = FeedbackStageState::waiting;
  stages.canStop = true;
  const std::string ref = feedbackRef(queued.id);
  sendingRef.set(ref);
  // Set before begin(), because the steps only modify stages that exist, and because without a
  // loop begin() runs the first step inside the call.
  sending.set(stages);
  std::string line = "Halvo Feedback: sending report ";
  line += ref;
  log(line);
  begin(queued.id, true);
}

// Starts one attempt. A first send gathers the diagnostics and composes its text; a later try goes
// straight to the picture with the text already kept in the outbox, since the form may hold
// another report by then.
void FeedbackModel::begin(const std::string& id, bool first) {
  auto s = std::make_shared<Send>();
  s->id = id;
  s->ref = feedbackRef(id);
  s->first = first;
  s->withDiagnostics = first && includeDiagnostics.peek();
  current_ = s;
  std::weak_ptr<bool> alive = alive_;
  auto step = [this, alive, s] {
    auto live = alive.lock();
    // Ends the chain silently when the model is gone or the send was stopped. stop() has already
    // reset the shown state, so there is nothing left to finish here.
    if (!live || !*live || s->stop.stop_requested()) return;
    auto* it = item(s->id);
    if (!it) return;
    if (!s->first) {
      stepPicture(s);
      return;
    }
    // The report is composed once its diagnostics are in; the send can be stopped meanwhile.
    auto compose = [this, alive, s](const std::string& diagnostics) {
      auto still = alive.lock();
      if (!still || !*still || s->stop.stop_requested()) return;
      auto* queued = item(s->id);
      if (!queued) return;
      if (s->withDiagnostics) queued->diagnostics = diagnostics;
      queued->text = composedText(diagnostics);
      writeOutbox();
      sending.modify([&](std::optional<FeedbackSendStages>& st) {
        if (!st) return;
        if (s->withDiagnostics) {
          st->diagnostics = FeedbackStageState::done;
          st->diagnosticsLines = lineCount(diagnostics);
        }
      });
      stepPicture(s);
    };
    if (s->withDiagnostics)
      diagnosticsText(std::move(compose));
    else
      compose(std::string());
  };
  if (env_.loop) env_.loop->post(step);
  else step();
}

// Sends the picture ahead of the report and passes on to stepReport once it is received, or at
// once when there is none. The session is asked for again in each step, so a sign-out in between
// ends in the signIn wait.
void FeedbackModel::stepPicture(std::shared_ptr<Send> s) {
  auto* it = item(s->id);
  if (!it) return;
  if (!it->picture) {
    stepReport(s);
    return;
  }
  const auto session = env_.session ? env_.session() : std::nullopt;
  if (!session || !env_.http) {
    finish(s, {FeedbackWaiting::of(FeedbackWaiting::Kind::signIn)});
    return;
  }
  sending.modify([](std::optional<FeedbackSendStages>& st) {
    if (st) st->picture = FeedbackStageState::underWay;
  });
  FeedbackApi api{env_.origins};
  std::weak_ptr<bool> alive = alive_;
  // Worked out before the request and carried along, so the answer is judged by the try it belongs
  // to. An item waiting as down with attempt 2 gives 3; any other item gives 1.
  const int attempt = downAttempt(*it);
  env_.http->send(
      api.picture(*it, *session), *env_.loop,
      [this, alive, s, attempt](platform::HttpResult answer) {
        auto live = alive.lock();
        if (!live || !*live || s->stop.stop_requested()) return;
        auto outcome = FeedbackApi::outcome(answer, now(), attempt);
        // Without its picture the report is not sent: the whole item stays in the outbox, and a
        // later try begins with the picture again.
        if (!outcome.received()) {
          finish(s, std::move(outcome));
          return;
        }
        sending.modify([](std::optional<FeedbackSendStages>& st) {
          if (!st) return;
          st->picture = FeedbackStageState::done;
          st->pictureSent = st->pictureTotal;
        });
        stepReport(s);
      },
      s->stop.get_token());
}

// The last step. Whatever the answer is, it ends in finish(), unless the send was stopped or the
// model is gone.
void FeedbackModel::stepReport(std::shared_ptr<Send> s) {
  auto* it = item(s->id);
  if (!it) return;
  const auto session = env_.session ? env_.session() : std::nullopt;
  if (!session || !env_.http) {
    finish(s, {FeedbackWaiting::of(FeedbackWaiting::Kind::signIn)});
    return;
  }
  // From here the report may reach the server, so it can no longer be taken back.
  sending.modify([](std::optional<FeedbackSendStages>& st) {
    if (!st) return;
    st->report = FeedbackStageState::underWay;
    st->canStop = false;
  });
  FeedbackApi api{env_.origins};
  std::weak_ptr<bool> alive = alive_;
  const int attempt = downAttempt(*it);
  env_.http->send(
      api.report(*it, *session), *env_.loop,
      [this, alive, s, attempt](platform::HttpResult answer) {
        auto live = alive.lock();
        if (!live || !*live || s->stop.stop_requested()) return;
        finish(s, FeedbackApi::outcome(answer, now(), attempt));
      },
      s->stop.get_token());
}

// Names the reason for the log, with the try's number for a silent server or the field at fault
// for an invalid report, when one is given.
std::string FeedbackModel::waitingLine(const FeedbackWaiting& w) const {
  std::string line(feedbackWaitingName(w.kind));
  if (w.kind == FeedbackWaiting::Kind::down) {
    line += ", try ";
    line += std::to_string(w.attempt);
  } else if (w.kind == FeedbackWaiting::Kind::invalid && !w.field.empty()) {
    line += ": ";
    line += w.field;
  }
  return line;
}

// Ends an attempt either way: a received report moves from the outbox to the sent texts, any other
// stays with its reason. Then the outbox is written, the shown stages are cleared, and the result
// card and list are brought up to date.
void FeedbackModel::finish(std::shared_ptr<Send> s, FeedbackOutcome outcome) {
  if (current_ == s) current_.reset();
  auto* it = item(s->id);
  if (!it) return;
  // Copied out now, because the erase below makes the pointer invalid and the card and the list
  // still need these values.
  FeedbackSentReport report{it->id, s->ref, it->kind, outcome, it->text, it->account};
  const std::string reportSubject = it->subject;
  if (outcome.received()) {
    sentTexts_.emplace_back(it->id, it->text);
    // New texts go to the end, so the one dropped at the limit is the oldest.
    if (sentTexts_.size() > FeedbackStore::kSentTextsKept) sentTexts_.erase(sentTexts_.begin());
    if (env_.store)
      if (auto w = env_.store->writeSent(sentTexts_); !w) {
        std::string line = "Halvo Feedback: the sent report's text was not kept (";
        line += w.error().sentence();
        line += ")";
        log(line);
      }
    outbox_.erase(std::find_if(outbox_.begin(), outbox_.end(), [&](const auto& i) { return i.id == s->id; }));
    std::string line = "Halvo Feedback: report ";
    line += s->ref;
    line += " received";
    log(line);
  } else {
    it->waiting = *outcome.waiting();
    it->attempts += 1;
    it->triedBefore = true;
    std::string line = "Halvo Feedback: report ";
    line += s->ref;
    line += " is kept on this computer (";
    line += waitingLine(*outcome.waiting());
    line += ")";
    log(line);
    scheduleRetry(*it);
  }
  writeOutbox();
  sending.set(std::nullopt);
  sendingRef.set(std::nullopt);
  // The form is cleared even when the report was not received, since the outbox now holds it. A
  // later try leaves the form alone, as it may contain something new.
  if (s->first) clearForm();
  // A retry in the background changes the card only if the card shows that same report; otherwise
  // it would replace the answer to another one.
  if (s->first || (result.peek() && result.peek()->id == s->id)) result.set(report);
  // The list shows what is held here beside what the server has.
  reports.modify([&](std::vector<FeedbackReportRow>& rows) {
    // Any older row of this report is removed first, so it appears once, at the top, with its new
    // status.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == s->id; }), rows.end());
    FeedbackReportRow row{report.id, report.ref, report.kind, {}, now(), {}};
    row.subject = reportSubject;
    if (outcome.received()) row.status.kind = FeedbackReportRow::Status::Kind::received;
    else row.status = {FeedbackReportRow::Status::Kind::waiting, *outcome.waiting()};
    rows.insert(rows.begin(), std::move(row));
  });
}

// Sets a timer for the reasons that time can cure: down, rate and offline. Other reasons, such as
// a missing sign-in or an invalid field, get none and wait for refresh() or a call of tryAgain().
void FeedbackModel::scheduleRetry(const FeedbackOutboxItem& it) {
  if (!env_.loop || !it.waiting) return;
  using K = FeedbackWaiting::Kind;
  FeedbackTime at{};
  if (it.waiting->kind == K::down) at = it.waiting->nextTry;
  else if (it.waiting->kind == K::rate) at = it.waiting->until;
  else if (it.waiting->kind == K::offline) at = now() + FeedbackApi::retryAfter(1);
  else return;
  // A moment already past gives a negative difference, which becomes zero, so the try is due at
  // once.
  const auto wait = std::max(platform::Clock::Duration(0), std::chrono::duration_cast<platform::Clock::Duration>(at - now()));
  retries_[it.id].cancel();
  std::weak_ptr<bool> alive = alive_;
  // The timer keeps a copy of the id, since the item passed in by reference may have left the
  // outbox when it fires.
  const std::string id = it.id;
  retries_[id] = env_.loop->after(wait, [this, alive, id] {
    auto live = alive.lock();
    if (!live || !*live) return;
    // Two sends must not overlap. If another one is running, the item is looked up and scheduled
    // again; if it is gone, its retries end here.
    if (sending.peek()) {
      if (auto* again = item(id)) scheduleRetry(*again);
      return;
    }
    tryAgain(id);
  });
}

// Works only while canStop is set, which is until the report itself goes out. Letting go of
// current_ and setting the stop request makes the later callbacks of this attempt return without
// calling finish().
void FeedbackModel::stop() {
  const auto& st = sending.peek();
  if (!st || !st->canStop || !current_) return;
  auto s = current_;
  current_.reset();
  s->stop.request_stop();
  if (s->first) {
    outbox_.erase(std::remove_if(outbox_.begin(), outbox_.end(), [&](const auto& i) { return i.id == s->id; }),
                  outbox_.end());
    writeOutbox();
  }
  sending.set(std::nullopt);
  sendingRef.set(std::nullopt);
  std::string line = "Halvo Feedback: sending stopped (by hand; report ";
  line += s->ref;
  line += " is back in the form, nothing reached the server)";
  log(line);
}

// Sends a kept report again, provided no send is running and the open gate's account is the one it
// was written under. Both addresses are normalised before they are compared. A refusal leaves the
// report and its reason unchanged.
void FeedbackModel::tryAgain(const std::string& reportID) {
  auto* it = item(reportID);
  if (!it || sending.peek()) return;
  if (gate.peek().kind != Gate::Kind::open || normalisedEmail(it->account) != normalisedEmail(gate.peek().email)) {
    std::string line = "Halvo Feedback: report ";
    line += feedbackRef(reportID);
    line += " stays kept (it was written under another account than the one signed in)";
    log(line);
    return;
  }
  // This try takes the place of the one the timer was set for. If it fails too, finish() schedules
  // a new one.
  retries_[reportID].cancel();
  FeedbackSendStages stages;
  // The diagnostics were gathered at the first send and are kept with the item, so their stage
  // shows as done, with their line count, or as skipped when there are none.
  stages.diagnostics = it->diagnostics ? FeedbackStageState::done : FeedbackStageState::skipped;
  stages.diagnosticsLines = it->diagnostics ? lineCount(*it->diagnostics) : 0;
  stages.picture = it->picture ? FeedbackStageState::waiting : FeedbackStageState::skipped;
  stages.pictureTotal = it->picture ? it->picture->data.size() : 0;
  stages.report = FeedbackStageState::waiting;
  // stop() therefore does nothing during a later try, and the report stays in the outbox until it
  // is received.
  stages.canStop = false;
  sendingRef.set(feedbackRef(reportID));
  sending.set(stages);
  if (result.peek() && result.peek()->id == reportID)
    result.modify([](std::optional<FeedbackSentReport>& r) {
      if (r) r->outcome = {FeedbackWaiting::of(FeedbackWaiting::Kind::sending)};
    });
  std::string line = "Halvo Feedback: trying report ";
  line += feedbackRef(reportID);
  line += " again";
  log(line);
  begin(reportID, false);
}

// Reads the signed-in account into the gate and, when it is open and nothing is being sent,
// resumes one kept report of that account. A planned retry time is not waited for here.
void FeedbackModel::refresh() {
  Gate g;
  if (auto email = env_.accountEmail ? env_.accountEmail() : std::nullopt; email && !email->empty()) {
    g.kind = Gate::Kind::open;
    g.email = *email;
  }
  gate.set(g);
  if (g.kind != Gate::Kind::open || sending.peek()) return;
  for (const auto& it : outbox_) {
    if (normalisedEmail(it.account) != normalisedEmail(g.email)) continue;
    // An invalid report would go out again unchanged, so it is not resumed by itself.
    if (it.waiting && it.waiting->kind == FeedbackWaiting::Kind::invalid) continue;
    const std::string id = it.id;
    std::weak_ptr<bool> alive = alive_;
    auto resume = [this, alive, id] {
      auto live = alive.lock();
      if (live && *live) tryAgain(id);
    };
    if (env_.loop) env_.loop->post(resume);
    else resume();
    // Only the first fitting report is taken, because one send runs at a time. The others wait for
    // their timers or the next refresh.
    return;
  }
}

void FeedbackModel::startAnother() {
  // Removes the folder in which emailInstead() put this report's attachments. It has to happen
  // before the result is cleared, as the folder's name comes from the result's id. A folder that
  // does not exist is no error.
  if (const auto& r = result.peek(); r && env_.store) {
    std::error_code ec;
    std::string handOff = "mail-";
    handOff += r->id;
    std::filesystem::remove_all(env_.store->folder() / handOff, ec);
  }
  result.set(std::nullopt);
}

bool FeedbackModel::copySentText() {
  const auto& r = result.peek();
  if (!r) return false;
  const bool ok = env_.copy && env_.copy(r->text);
  std::string line = "Halvo Feedback: report ";
  line += r->ref;
  if (ok) {
    line += " copied as sent";
  } else {
    line += " not copied (the clipboard refused ";
    line += std::to_string(utf16Units(r->text));
    line += " characters)";
  }
  log(line);
  return ok;
}

std::optional<std::string> FeedbackModel::sentText(const std::string& reportID) const {
  // Looks among the received reports first, then among those still in the outbox. Nothing is found
  // for a report received so long ago that its text was dropped.
  for (const auto& [id, text] : sentTexts_)
    if (id == reportID) return text;
  for (const auto& i : outbox_)
    if (i.id == reportID) return i.text;
  return std::nullopt;
}

// Offers a kept report to the mail program with its text and attachments. The report stays in the
// outbox whatever the mail program answers, so its retries go on.
void FeedbackModel::emailInstead(const std::string& reportID) {
  const auto* it = item(reportID);
  if (!it) return;
  std::vector<std::string> attachments;
  if (env_.store) {
    std::string handOff = "mail-";
    handOff += it->id;
    const auto folder = env_.store->folder() / handOff;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The mail program is given paths, so the attachments are first written as files only the user
    // can read or write. One that cannot be written is left out, and the mail is still offered.
    auto put = [&](const std::string& name, const platform::Bytes& bytes) {
      if (platform::writeDurably(folder / name, bytes, 0600)) attachments.push_back((folder / name).string());
    };
    if (it->diagnostics) put("diagnostics.txt", platform::Bytes(it->diagnostics->begin(), it->diagnostics->end()));
    if (it->picture) put(it->picture->name, it->picture->data);
  }
  std::string title = "Halvo ";
  title += FeedbackWords::kind(it->kind).title;
  title += ": ";
  title += it->subject;
  std::string to = env_.supportAddress ? env_.supportAddress() : std::string();
  if (to.empty()) to = kFeedbackSupportAddress;
  std::string line = "Halvo Feedback: report ";
  line += feedbackRef(reportID);
  auto said = [this, alive = std::weak_ptr<bool>(alive_), line](bool handed) {
    auto live = alive.lock();
    if (!live || !*live) return;
    log(line + (handed ? " handed to Mail" : " not handed to Mail (no mail program took it)"));
  };
  if (!env_.mail) return said(false);
  env_.mail(to, title, it->text, attachments, std::move(said));
}

// Fetches the account's past reports and puts those held on this computer in front. On any failure
// only reportsFailed is set, and the rows already shown stay.
void FeedbackModel::loadReports() {
  const auto session = env_.session ? env_.session() : std::nullopt;
  if (!session || !env_.http || !env_.loop) {
    reportsFailed.set(true);
    return;
  }
  FeedbackApi api{env_.origins};
  std::weak_ptr<bool> alive = alive_;
  env_.http->send(api.list(*session), *env_.loop, [this, alive](platform::HttpResult answer) {
    auto live = alive.lock();
    if (!live || !*live) return;
    std::optional<std::vector<FeedbackReportRow>> rows;
    // Only a complete answer with a 2xx status is parsed; a body that went over the cap counts as
    // a failure.
    if (answer && answer->status >= 200 && answer->status < 300 && !answer->bodyOverCap)
      rows = FeedbackApi::parseList(answer->body);
    if (!rows) {
      reportsFailed.set(true);
      return;
    }
    const std::size_t onAccount = rows->size();
    std::vector<FeedbackReportRow> merged;
    // New reports are added at the end of the outbox, so walking it backwards puts the newest
    // first. With A and then B in the outbox, and B and C on the server, the list becomes B, A, C.
    for (auto i = outbox_.rbegin(); i != outbox_.rend(); ++i) {
      FeedbackReportRow row{i->id, feedbackRef(i->id), i->kind, i->subject, i->createdAt, {}};
      row.status = {FeedbackReportRow::Status::Kind::waiting, i->waiting.value_or(FeedbackWaiting::of(FeedbackWaiting::Kind::sending))};
      // The one being sent right now is marked as sending, found by its ref; the others show the
      // reason they wait for.
      if (sendingRef.peek() == row.ref) row.status.kind = FeedbackReportRow::Status::Kind::sending;
      merged.push_back(std::move(row));
    }
    std::sort(rows->begin(), rows->end(), [](const auto& a, const auto& b) { return a.date > b.date; });
    // A report in both places keeps its local row, so one whose answer has not arrived yet does
    // not appear twice.
    for (auto& r : *rows)
      if (std::none_of(merged.begin(), merged.end(), [&](const auto& m) { return m.id == r.id; })) merged.push_back(r);
    reports.set(std::move(merged));
    reportsFailed.set(false);
    std::string line = "Halvo Feedback: past reports loaded (";
    line += std::to_string(onAccount);
    line += " on the account)";
    log(line);
  });
}

}  // namespace halvo
