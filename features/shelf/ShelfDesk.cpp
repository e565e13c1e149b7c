/*
 * Turns requests on picked shelf files into calls on the desk's replaceable operations, and the
 * results into one worded answer and log lines. Quick requests are answered within the dispatcher,
 * while file-making ones pass through a batch that runs the operation on each file and then
 * reports back, updating the shelf. Prepare to Share takes a similar path of its own and keeps its
 * cancel handle in a shared list until its report is done, which is what the quit path waits on.
 * Work that may outlive a call holds the desk weakly and carries its own copies of the operations,
 * so the desk must be owned by a shared_ptr: without one the weak pointer is empty and results are
 * dropped.
 */
#include "features/shelf/ShelfDesk.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include "features/clipboard/ClipboardManager.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace fs = std::filesystem;

namespace {

// A path that ends in a slash, such as "/a/docs/", has an empty filename, so the whole path stands
// in and a message never has a blank where the name belongs.
std::string nameOf(const ShelfManager::Item& item) {
  const auto name = fs::path(item.path).filename().string();
  return name.empty() ? item.path : name;
}

std::string files(std::size_t n) { return countedNoun(n, "file"); }

// "Halvo couldn't open a.txt." or "Halvo couldn't open 2 files."
std::string couldNot(const std::string& verb, const std::vector<std::string>& failed) {
  // One failure is named, several are only counted; the caller logs the individual names, so the
  // count loses nothing.
  return "Halvo couldn't " + verb + " " + (failed.size() == 1 ? failed.front() : files(failed.size())) + ".";
}

}  // namespace

// These words are set into log lines such as "compress left out …", so they are kept apart from
// the button texts and the "Converted to PNG" style of answer.
std::string ShelfDesk::Action::name() const {
  switch (kind) {
    case Kind::convert: return "convert to " + std::string(ShelfActions::rawValue(format));
    case Kind::openWith: return "open with";
    case Kind::airDrop: return "AirDrop";
    case Kind::compress: return "compress";
    case Kind::reveal: return "Show in Finder";
    case Kind::remove: return "remove";
    case Kind::open: return "open";
    case Kind::copy: return "copy";
    case Kind::moveToFolder: return "move to a folder";
    case Kind::copyToFolder: return "copy to a folder";
    case Kind::saveAll: return "save all";
    case Kind::clearAll: return "clear all";
  }
  // Reached only if `kind` holds a value outside the enum, as each enumerator returns above.
  return {};
}

// Binds just the disk check. The batch file operations have defaults in the class, and the other
// operations stay empty until the program sets them, which is why they are tested before use.
ShelfDesk::ShelfDesk(std::weak_ptr<ShelfManager> shelf_, std::weak_ptr<ClipboardManager> clipboard_)
    : shelf(std::move(shelf_)), clipboard(std::move(clipboard_)) {
  // As a file manager sees it: a link whose file is gone is gone.
  exists = [](const fs::path& p) {
    // The error_code overload reports trouble through `ec` instead of throwing, so a path that
    // can't be examined doesn't abort the whole request.
    std::error_code ec;
    return fs::exists(p, ec);
  };
}

// An empty list also gets the plural sentence, so `front()` is only read when a name is there.
std::string ShelfDesk::missingMessage(const std::vector<std::string>& names) {
  if (names.size() == 1) return names.front() + " is no longer on this Mac.";
  return "Those files are no longer on this Mac.";
}

void ShelfDesk::line(const std::string& text) const {
  if (log) log("Halvo shelf: " + text);
  else platform::Log::line("Halvo shelf: " + text);
}

bool ShelfDesk::offersAirDrop() const { return static_cast<bool>(airDrop); }

// The order of the checks matters: whole-shelf actions come first because they need no pick, then
// the empty pick, then remove, and only then the disk check that the remaining actions depend on.
// Each path ends in exactly one completion, either here or in the helper it is handed to.
void ShelfDesk::perform(const Action& action, const std::vector<ShelfManager::Item>& picked, Completion completion) {
  auto s = shelf.lock();
  if (!s) return completion(std::nullopt, false);
  using Kind = Action::Kind;
  if (action.kind == Kind::clearAll) {
    // Read before clearing, since afterwards the list could not tell whether there was anything to
    // announce. Clearing an empty shelf answers without a message.
    const bool had = !s->items.peek().empty();
    s->clear();
    return completion(had ? std::optional<std::string>("Shelf cleared") : std::nullopt, false);
  }
  if (action.kind == Kind::saveAll) return saveAll(std::move(completion));
  if (picked.empty()) return completion(std::nullopt, false);
  // Handled before the disk check so that an item whose file is already gone can still be taken
  // off the shelf.
  if (action.kind == Kind::remove) {
    for (const auto& item : picked) s->remove(item.id);
    return completion(std::nullopt, false);
  }
  // Splits the pick by what is on disk now. With a.txt present and b.txt gone, the action goes on
  // with a.txt and b.txt gets only a log line; the request fails here only when nothing is left.
  std::vector<Pair> present;
  std::vector<std::string> missing;
  for (const auto& item : picked) {
    if (exists(item.path)) present.push_back({item, item.path});
    else missing.push_back(nameOf(item));
  }
  if (!missing.empty())
    line(action.name() + " left out " + files(missing.size()) + " no longer on disk (" + quotedNamesSummary(missing) +
         ")");
  // The pick wasn't empty, so an empty `present` means `missing` holds every picked name.
  if (present.empty()) return completion(missingMessage(missing), true);
  std::vector<fs::path> urls;
  for (const auto& p : present) urls.push_back(p.url);

  switch (action.kind) {
    case Kind::convert: {
      // Other files in a mixed pick are passed over without counting as failures: with two
      // pictures and a text file, two are converted and the answer speaks of 2 files. An unset
      // `isPicture` makes nothing a picture.
      std::vector<Pair> pictures;
      for (const auto& p : present)
        if (isPicture && isPicture(p.url)) pictures.push_back(p);
      const std::string raw(ShelfActions::rawValue(action.format));
      if (pictures.empty()) {
        line("convert to " + raw + " had nothing to do (none of the " + std::to_string(present.size()) +
             " picked is a picture)");
        return completion("Only pictures convert.", true);
      }
      // Copied out of the desk because the operation runs off the main thread, where the desk may
      // already be gone and its members must not be read.
      auto convert = convertFile;
      const auto format = action.format;
      return runBatch(std::move(pictures),
                      {[convert, format](const fs::path& p) { return convert(p, format); }, "convert", true,
                       "Converted to " + raw, Ending::plain, false},
                      std::move(completion));
    }
    case Kind::openWith: return openWith(present, action.application, std::move(completion));
    case Kind::airDrop:
      if (!airDrop || !airDrop(urls)) {
        line("AirDrop did nothing (the sharing service is missing or AirDrop is off)");
        return completion("AirDrop isn't available on this computer.", true);
      }
      return completion("AirDrop: " + files(urls.size()), false);
    case Kind::compress:
      return runBatch(std::move(present), {compressFile, "compress", true, "Compressed", Ending::plain, false},
                      std::move(completion));
    case Kind::reveal:
      if (reveal) reveal(urls);
      return completion("Shown in Finder: " + files(urls.size()), false);
    case Kind::open: {
      // Each file is tried even after one fails, and an unset `openFile` counts as a failure for
      // each of them. Full success needs no message, as the opened files speak for themselves.
      std::vector<std::string> failed;
      for (const auto& p : present)
        if (!openFile || !openFile(p.url)) failed.push_back(nameOf(p.item));
      if (failed.empty()) return completion(std::nullopt, false);
      for (const auto& name : failed) line("opening " + platform::quotedName(name) + " failed (macOS could not open it)");
      return completion(couldNot("open", failed), true);
    }
    case Kind::copy: {
      if (!copyFiles || !copyFiles(urls)) {
        line("copying " + files(urls.size()) + " failed (the pasteboard refused them)");
        return completion("The clipboard didn't take those files. Try again.", true);
      }
      // Read after `copyFiles` has succeeded, so the count handed to the history already includes
      // this copy. A missing history or count leaves the copy itself successful.
      if (auto history = clipboard.lock(); history && pasteboardChangeCount) history->changeCount = pasteboardChangeCount();
      return completion("Copied", false);
    }
    case Kind::moveToFolder:
    case Kind::copyToFolder: {
      // Both actions share one path; this flag picks the button text, the operation, the wording,
      // and whether the items leave the shelf afterwards.
      const bool moves = action.kind == Kind::moveToFolder;
      if (!chooseFolder) return completion(std::nullopt, false);
      std::weak_ptr<ShelfDesk> weak = weak_from_this();
      // The chooser may answer much later, so the callback owns the files and the completion and
      // holds the desk weakly. It moves both out when it runs, so it must be called once only: a
      // second answer would find them emptied.
      return chooseFolder(moves ? "Move here" : "Copy here",
                          [weak, moves, present = std::move(present),
                           completion = std::move(completion)](std::optional<fs::path> folder) mutable {
                            auto desk = weak.lock();
                            // A cancelled chooser is no failure: it ends without a message.
                            if (!desk || !folder) return completion(std::nullopt, false);
                            auto op = moves ? desk->moveFile : desk->copyFile;
                            const auto into = *folder;
                            // Copying three files into "/a/Docs" ends as "Copied to Docs: 3
                            // files", a move as "Moved: 3 files". The final flag makes reportBatch
                            // take moved items off the shelf.
                            desk->runBatch(std::move(present),
                                           {[op, into](const fs::path& p) { return op(p, into); }, moves ? "move" : "copy",
                                            false, moves ? std::string("Moved") : "Copied to " + into.filename().string(),
                                            Ending::folder, moves},
                                           std::move(completion));
                          });
    }
    // Already answered above; listed so that the switch names each kind.
    case Kind::remove:
    case Kind::saveAll:
    case Kind::clearAll: break;
  }
  completion(std::nullopt, false);
}

// Works on the whole shelf whatever is picked, so perform passes no selection.
void ShelfDesk::saveAll(Completion completion) {
  auto s = shelf.lock();
  if (!s) return completion(std::nullopt, false);
  // A copy of the list, so the loop and the later messages don't depend on the shelf staying
  // unchanged.
  const auto all = s->items.peek();
  std::vector<Pair> present;
  std::vector<std::string> names;
  for (const auto& item : all) {
    names.push_back(nameOf(item));
    if (exists(item.path)) present.push_back({item, item.path});
  }
  // An empty shelf has nothing to say, while a shelf whose files are all gone is a failure. In
  // that second case `names` holds just the missing files, so it fits the message.
  if (present.empty()) {
    if (all.empty()) return completion(std::nullopt, false);
    return completion(missingMessage(names), true);
  }
  if (!chooseFolder) return completion(std::nullopt, false);
  std::weak_ptr<ShelfDesk> weak = weak_from_this();
  // As with move and copy, the callback gives away its files and completion when it runs and so
  // can serve one answer only.
  chooseFolder("Save here", [weak, present = std::move(present),
                             completion = std::move(completion)](std::optional<fs::path> folder) mutable {
    auto desk = weak.lock();
    if (!desk || !folder) return completion(std::nullopt, false);
    auto op = desk->copyFile;
    const auto into = *folder;
    desk->runBatch(std::move(present),
                   {[op, into](const fs::path& p) { return op(p, into); }, "save", false,
                    "Saved to " + into.filename().string(), Ending::save, false},
                   std::move(completion));
  });
}

// Runs the operation on each pair in order, then hands the results to reportBatch on the main
// thread. With `offMain` and `backOnMain` unset it all happens inline, and the completion is
// called before this returns.
void ShelfDesk::runBatch(std::vector<Pair> pairs, Batch batch, Completion completion) {
  std::weak_ptr<ShelfDesk> weak = weak_from_this();
  // Taken here, on the calling thread, so the worker needn't reach into the desk to find its way
  // back.
  auto back = backOnMain;
  auto work = [weak, back, pairs = std::move(pairs), batch = std::move(batch), completion = std::move(completion)] {
    // Gets exactly one entry for each pair, failures included, because reportBatch matches results
    // to items by index.
    std::vector<ShelfActions::Made> results;
    // A file operation that throws fails that file alone; the batch goes on and reports.
    for (const auto& p : pairs) {
      try {
        results.push_back(batch.operation(p.url));
      } catch (const std::exception& error) {
        results.push_back(std::unexpected(ShelfActions::Failure{error.what()}));
      }
    }
    // The desk is locked only once the report runs, not on the worker. If it is gone by then, the
    // files already made stay but the shelf is not updated and the completion is not called.
    auto report = [weak, pairs, results = std::move(results), batch, completion] {
      if (auto desk = weak.lock()) desk->reportBatch(pairs, results, batch, completion);
    };
    if (back) back(std::move(report));
    else report();
  };
  if (offMain) offMain(std::move(work));
  else work();
}

// Sorts the results, then updates the shelf, reveals the new files and answers last, so the shelf
// is already up to date when the completion runs.
void ShelfDesk::reportBatch(const std::vector<Pair>& pairs, const std::vector<ShelfActions::Made>& results,
                            const Batch& batch, const Completion& completion) {
  std::vector<fs::path> made;
  std::vector<ShelfManager::Item> done;
  std::vector<std::string> failed;
  // `made` and `done` grow together, so `done` holds just the items whose operation succeeded.
  for (std::size_t i = 0; i < pairs.size() && i < results.size(); ++i) {
    if (results[i]) {
      made.push_back(*results[i]);
      done.push_back(pairs[i].item);
    } else {
      const auto name = nameOf(pairs[i].item);
      failed.push_back(name);
      line(batch.verb + " " + platform::quotedName(name) + " failed (" + results[i].error().why + ")");
    }
  }
  auto s = shelf.lock();
  // Set for convert and compress, whose new files join the shelf; saved, copied and moved files do
  // not. The paths go in as one call rather than one for each file.
  if (batch.addMade && !made.empty() && s) {
    std::vector<std::string> paths;
    for (const auto& m : made) paths.push_back(m.string());
    s->add(paths);
  }
  std::string message;
  if (failed.empty()) {
    message = batch.doneText + ": " + files(made.size());
  } else {
    // If b.txt fails among three moves, this gives "Halvo couldn't move b.txt. The other 2 files
    // worked." The request is still reported as failed, since one failure is enough.
    message = couldNot(batch.verb, failed);
    if (!made.empty()) message += " The other " + files(made.size()) + " worked.";
  }
  // Walks `done`, not `pairs`, so an item whose move failed stays on the shelf and can be tried
  // again.
  if (batch.ending == Ending::folder && batch.moves && s)
    for (const auto& item : done) s->remove(item.id);
  if (batch.ending != Ending::plain && !made.empty() && reveal) reveal(made);
  completion(message, !failed.empty());
}

// Opens each file separately and joins the answers into one completion. `pairs` must not be empty:
// with no answer to count down, the completion would never run.
void ShelfDesk::openWith(const std::vector<Pair>& pairs, const fs::path& app, Completion completion) {
  struct Count {
    std::size_t left;
    std::vector<std::string> failed;
    Completion completion;
  };
  // Shared by all the answers and set to the full number before the first call, so an answer that
  // arrives at once can't end the request early. There is no lock, because the answers come on the
  // main thread.
  auto count = std::make_shared<Count>(Count{pairs.size(), {}, std::move(completion)});
  // The stem drops folder and extension: "/x/viewer.desktop" is logged as "viewer".
  const auto appName = app.stem().string();
  std::weak_ptr<ShelfDesk> weak = weak_from_this();
  for (const auto& p : pairs) {
    auto answer = [count, weak, appName, name = nameOf(p.item)](std::optional<std::string> error) {
      if (error) {
        count->failed.push_back(name);
        if (auto desk = weak.lock())
          desk->line("opening " + platform::quotedName(name) + " with " + platform::quotedName(appName) + " failed (" +
                     *error + ")");
      }
      // Three files count 2, 1, 0, and only the last answer goes on to the completion, in whatever
      // order they arrive. Each answer must therefore come exactly once.
      if (--count->left > 0) return;
      if (count->failed.empty()) count->completion(std::nullopt, false);
      else count->completion(couldNot("open", count->failed), true);
    };
    // With no opener bound, the file goes through the same answer as a failure, so the countdown
    // still reaches zero.
    if (openWithApp) openWithApp(p.url, app, std::move(answer));
    else answer(std::string("no program opens files here"));
  }
}

namespace {

// Empty when nothing was left out. With a.txt gone and two outside links it gives "a.txt went
// before it was zipped. 2 links that point outside were left out."
std::string leftOutSentence(const PrepareToShare::LeftOut& left) {
  std::vector<std::string> parts;
  if (left.gone.size() == 1) parts.push_back(left.gone.front() + " went before it was zipped.");
  else if (!left.gone.empty()) parts.push_back(std::to_string(left.gone.size()) + " files went before they were zipped.");
  if (left.links.size() == 1) parts.push_back("A link that points outside was left out.");
  else if (!left.links.empty())
    parts.push_back(std::to_string(left.links.size()) + " links that point outside were left out.");
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

// Adds the full stop only when a sentence follows and the line has none: the zip line stays bare
// on its own, while the "as it is." line just gets a space.
std::string withLeftOut(std::string line, const PrepareToShare::LeftOut& left) {
  const auto extra = leftOutSentence(left);
  if (extra.empty()) return line;
  return line + (line.ends_with(".") ? " " : ". ") + extra;
}

}  // namespace

// Words success and failure alike without touching any desk state, which is why it can be static;
// shareOutcome builds on it.
std::string ShelfDesk::shareSentence(const platform::Result<PrepareToShare::Made, PrepareToShare::Failure>& result) {
  using Case = PrepareToShare::Failure::Case;
  if (result) {
    if (const auto* asIs = std::get_if<PrepareToShare::Made::AsIs>(&result->made))
      return withLeftOut(asIs->url.filename().string() + " is ready to share as it is.", asIs->leftOut);
    const auto& zip = std::get<PrepareToShare::Made::Zip>(result->made);
    return withLeftOut(PrepareToShare::countText(zip.count, zip.items) + " in one zip, " +
                           fileStyleByteCount(zip.bytes) + ", named after what's in it",
                       zip.leftOut);
  }
  const auto& f = result.error();
  // Left empty unless there is exactly one name, so a single name can be put in a sentence and
  // several are handled by count or plural.
  const auto one = f.names.size() == 1 ? f.names.front() : std::string();
  switch (f.kind) {
    case Case::allGone: return f.names.size() == 1 ? one + " is no longer on this Mac." : "Those files are no longer on this Mac.";
    case Case::onlyLinks:
      return f.names.size() == 1 ? one + " is a link, and Prepare to Share never follows links."
                                 : "Those are links, and Prepare to Share never follows links.";
    case Case::unreadable: return "Halvo can't read " + one + ", so nothing was zipped.";
    case Case::diskFull:
      // The free space is mentioned only when it is known, and a negative figure is shown as zero.
      return "There isn't room for the zip: it needs about " + fileStyleByteCount(f.needs) +
             (f.free ? " and " + fileStyleByteCount(std::max<std::int64_t>(0, *f.free)) + " is free" : std::string()) + ".";
    case Case::stillInICloud:
      return (f.names.size() == 1 ? one + " is" : std::to_string(f.names.size()) + " files are") +
             " still in iCloud and didn't download, so nothing was zipped.";
    case Case::zipFailed: return "Halvo couldn't make the zip.";
    case Case::cancelled: return "Stopped. Nothing was zipped.";
  }
  return {};
}

// Pairs the sentence with the button that fits the result. On failure `made` stays unset, even
// where `url` points at something to reveal.
ShelfDesk::ShareOutcome ShelfDesk::shareOutcome(
    const platform::Result<PrepareToShare::Made, PrepareToShare::Failure>& result) {
  using Case = PrepareToShare::Failure::Case;
  using A = ShareOutcome::Action;
  ShareOutcome out;
  out.line = shareSentence(result);
  if (result) {
    if (const auto* asIs = std::get_if<PrepareToShare::Made::AsIs>(&result->made)) {
      out.action = A::reveal;
      out.url = asIs->url;
      out.made = asIs->url;
    } else {
      const auto& zip = std::get<PrepareToShare::Made::Zip>(result->made);
      out.action = A::reveal;
      out.url = zip.url;
      out.made = zip.url;
    }
    return out;
  }
  const auto& f = result.error();
  // A cancel was asked for, so it ends with a sentence but not as a failure.
  out.failed = f.kind != Case::cancelled;
  switch (f.kind) {
    case Case::onlyLinks:
    case Case::unreadable:
      out.action = A::reveal;
      out.url = f.url;
      break;
    case Case::diskFull: out.action = A::openStorage; break;
    case Case::stillInICloud:
    case Case::zipFailed: out.action = A::tryAgain; break;
    case Case::allGone:
    case Case::cancelled: break;
  }
  return out;
}

// Follows the shape of runBatch, with a cancel handle and progress added. `cancel` must not be
// null, as both the run and stopShares dereference it.
void ShelfDesk::prepareToShare(const std::vector<ShelfManager::Item>& picked, std::function<void(std::optional<ShareOutcome>)> finished,
                               std::shared_ptr<ShareCancel> cancel, std::function<void(const std::string&)> progress) {
  auto s = shelf.lock();
  if (!s || picked.empty()) return finished(std::nullopt);
  std::vector<fs::path> picks;
  for (const auto& item : picked) picks.emplace_back(item.path);
  // Asked for before the work leaves the main thread, so the worker never needs the shelf.
  const auto destination = s->dropsFolder();
  auto say = [weak = weak_from_this()](const std::string& text) {
    auto desk = weak.lock();
    if (!desk) return;
    const auto line = "Halvo Shelf: Prepare to Share " + text;
    if (desk->log) desk->log(line);
    else platform::Log::line(line);
  };
  say("started (" + countedNoun(picks.size(), "file") + " picked)");
  // Registered before the work starts: run inline, the work reaches shareEnded before this method
  // returns, and a later entry would never be removed.
  sharing_.push_back(cancel);
  std::weak_ptr<ShelfDesk> weak = weak_from_this();
  auto back = backOnMain;
  auto doors = shareDoors;
  auto work = [weak, back, picks, destination, doors, cancel, progress, finished, say] {
    // A placeholder, because the result must hold something before the try block; it is replaced
    // by the outcome of the run or by the caught exception.
    platform::Result<PrepareToShare::Made, PrepareToShare::Failure> result = std::unexpected(PrepareToShare::Failure{});
    // A door or a file operation that throws ends the run as a zip that could not be made,
    // never as a run that answers no one.
    try {
      // Steps arrive on the worker, so each line is worded there and only the finished text is
      // sent to the main thread for `progress`.
      result = PrepareToShare::prepare(picks, destination, doors, *cancel, [back, progress](const PrepareToShare::Step& step) {
        if (!progress) return;
        auto tell = [progress, line = step.line()] { progress(line); };
        if (back) back(std::move(tell));
        else tell();
      });
    } catch (const std::exception& error) {
      PrepareToShare::Failure failure;
      failure.kind = PrepareToShare::Failure::Case::zipFailed;
      failure.why = error.what();
      result = std::unexpected(std::move(failure));
    }
    auto report = [weak, result, finished, say, cancel] {
      auto desk = weak.lock();
      if (!desk) return;
      if (result) {
        if (const auto* zip = std::get_if<PrepareToShare::Made::Zip>(&result->made)) {
          // Only a zip is added; a file left as it is was a shelf item already.
          if (auto shelfNow = desk->shelf.lock()) shelfNow->add({zip->url.string()});
          say("made \"" + platform::quotedName(zip->url.filename().string()) + "\" from " +
              PrepareToShare::countText(zip->count, zip->items) + " (" + fileStyleByteCount(zip->bytes) + ")");
        } else {
          const auto& asIs = std::get<PrepareToShare::Made::AsIs>(result->made);
          say("left " + platform::quotedName(asIs.url.filename().string()) + " as it is (one file is never zipped)");
        }
        const auto* zipMade = std::get_if<PrepareToShare::Made::Zip>(&result->made);
        const PrepareToShare::LeftOut& left =
            zipMade ? zipMade->leftOut : std::get<PrepareToShare::Made::AsIs>(result->made).leftOut;
        if (!left.gone.empty())
          say("left out " + countedNoun(left.gone.size(), "file") + " no longer on disk (" + quotedNamesSummary(left.gone) + ")");
        if (!left.links.empty())
          say("left out " + countedNoun(left.links.size(), "link") + " pointing outside the selection (" +
              quotedNamesSummary(left.links) + ")");
      } else {
        say("stopped (" + result.error().logReason() + ")");
      }
      // The caller hears the outcome before the run is taken off the list, so someone waiting in
      // stopShares is answered only after it. The locked `desk` keeps the object alive through
      // both calls.
      finished(shareOutcome(result));
      desk->shareEnded(cancel);
    };
    if (back) back(std::move(report));
    else report();
  };
  if (offMain) offMain(std::move(work));
  else work();
}

// Removes the run by handle identity, and lets the waiters go only when no other run is left.
void ShelfDesk::shareEnded(const std::shared_ptr<ShareCancel>& cancel) {
  std::erase(sharing_, cancel);
  if (!sharing_.empty()) return;
  // The waiters are moved to a local list first, so one that calls back into the desk can't change
  // the list being walked, and none is called twice.
  auto waiting = std::move(afterShares_);
  afterShares_.clear();
  for (auto& w : waiting) w();
}

// The waiter is stored before anything is cancelled, so a run that ends at once already finds it.
void ShelfDesk::stopShares(std::function<void()> done) {
  if (sharing_.empty()) return done();
  afterShares_.push_back(std::move(done));
  // The archiver is killed and each run removes what it had written before it reports.
  for (const auto& cancel : std::vector(sharing_)) cancel->cancel();
}

}  // namespace halvo
