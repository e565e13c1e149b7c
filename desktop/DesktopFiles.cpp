/*
 * Shows open, save and folder panels and prints text without holding up the thread that asks. A
 * request goes through a caller's Panels object to the shared Core, which tries the desktop portal
 * over D-Bus first and runs zenity on a worker when there is no connected bus or the portal call
 * fails. Worker results are posted back to the run loop, where flags cleared by the destructors
 * decide whether the answer is still delivered. Portal requests are tracked in State until one
 * answer has been given. Printing lays the text out with cairo in a temporary PDF and hands that
 * to lp, also on the worker.
 */
#include "desktop/DesktopFiles.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>

#include "desktop/FileManager.hpp"
#include "platform/DBus.hpp"
#include "platform/FileURL.hpp"
#include "platform/Process.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo {

namespace {

using platform::DBusValue;

// How long the portal may take to take the request (the panel itself has no limit).
constexpr std::chrono::milliseconds kPortalCallLimit{5000};
// How long a panel or a print may stay open, in minutes.
constexpr std::chrono::minutes kPanelLimit{30};
// The printed text view in points (a letter page inside inch margins), the padding of its
// lines at either side, and the size of its monospaced face in points.
constexpr double kPageWidth = 468, kPageHeight = 648, kLinePadding = 5, kPrintFontSize = 14;

// Works out the request object's path before the call is made, so the listener can be in place
// first. The bus name loses its leading colon and its dots become underscores, since an object
// path allows neither: ":1.42" with token "t_1" ends in "/request/1_42/t_1".
std::string requestPath(const std::string& uniqueName, const std::string& token) {
  std::string sender = uniqueName.starts_with(':') ? uniqueName.substr(1) : uniqueName;
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Takes the first match in PATH order. Empty entries are skipped, so the current folder is not
// searched through them, and an unset PATH finds nothing.
std::optional<std::filesystem::path> onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const auto candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace

namespace {
// Every chooser of the process asks the one portal over the one session bus, whose request
// objects are named by their token alone: the tokens are counted process-wide.
std::atomic<std::uint64_t> gDesktopFilesPortalRequests{0};
}  // namespace

// What the chooser does for every caller: the portal's requests, zenity and lp.
class LiveDesktopFiles::Core {
 public:
  // One request in the form both the portal and zenity are fed from. For a save panel `title`
  // holds the suggested file name and `accept` the button's text; for the others `title` is the
  // heading. The callers below fill it by position, so the order of the fields matters.
  struct Panel {
    bool save = false;
    std::string title;
    std::string accept;
    bool multiple = false;
    std::vector<FileFilter> filters;
    bool directory = false;
    std::filesystem::path start{};
  };
  using Chosen = DesktopFiles::Chosen;
  using Printed = DesktopFiles::Printed;
  explicit Core(Deps deps);
  ~Core();
  void portal(const Caller& caller, Panel panel, Chosen done);
  void reveal(const std::filesystem::path& file) { state_->files->reveal(file); }
  void print(const Caller& caller, const std::string& text, Printed done);

 private:
  // Bookkeeping that callbacks reach through a weak pointer. `calls` holds the subscriptions of
  // running portal requests under ids drawn from `next`, two for each request. `alive` is a shared
  // object of its own so that a worker job can hold the flag without holding the rest.
  struct State {
    std::map<std::uint64_t, platform::Subscription> calls;
    std::uint64_t next = 1;
    std::unique_ptr<FileManager> files;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  };
  void zenity(const Caller& caller, std::vector<std::string> arguments, Chosen done);
  Deps deps_;
  std::shared_ptr<State> state_;
};

// One caller's panels over the chooser: an answer reaches the caller only while it holds them.
class LiveDesktopFiles::Panels final : public DesktopFiles {
 public:
  Panels(std::shared_ptr<Core> core, Caller caller) : core_(std::move(core)), caller_(std::move(caller)) {}
  // Callbacks already handed out share the flag, not this object, so they can still read it
  // afterwards and then drop their answer. It is a plain bool, so the panels must be released on
  // the same thread that delivers answers.
  ~Panels() override { *alive_ = false; }
  void chooseOpen(const std::string& label, const std::vector<FileFilter>& filters, Chosen done) override {
    // Open panels are named by their confirm button.
    core_->portal(caller_, {false, label, label, false, filters}, whileHeld(std::move(done)));
  }
  void chooseSave(const std::string& suggestedName, const std::vector<FileFilter>& filters, Chosen done) override {
    core_->portal(caller_, {true, suggestedName, "Save", false, filters}, whileHeld(std::move(done)));
  }
  void chooseMany(const std::string& title, const std::string& accept, const std::vector<FileFilter>& filters,
                  Chosen done) override {
    core_->portal(caller_, {false, title, accept, true, filters}, whileHeld(std::move(done)));
  }
  void chooseFolder(const std::string& message, const std::string& accept, const std::filesystem::path& start,
                    Chosen done) override {
    core_->portal(caller_, {false, message, accept, false, {}, true, start}, whileHeld(std::move(done)));
  }
  void reveal(const std::filesystem::path& file) override { core_->reveal(file); }
  void print(const std::string& text, Printed done) override {
    core_->print(caller_, text, [alive = alive_, done](bool taken) {
      if (*alive && done) done(taken);
    });
  }

 private:
  // Wraps a callback so that it runs only while these panels exist. An empty `done` is tolerated
  // here, which lets Core call its callback without testing it.
  Chosen whileHeld(Chosen done) const {
    return [alive = alive_, done](platform::FileChoice choice) {
      if (*alive && done) done(std::move(choice));
    };
  }
  std::shared_ptr<Core> core_;
  Caller caller_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A window id of 0 counts as no window, just like an unset one. Id 60817415 gives "x11:3a00007".
// The buffer has room to spare for the 16 hexadecimal digits of a 64-bit id and the closing NUL.
std::string portalParentOf(std::optional<std::uint64_t> window) {
  if (!window || *window == 0) return {};
  char hex[24];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(*window));
  std::string out = "x11:";
  out += hex;
  return out;
}

// Returns the one function object by reference, so assigning to the result registers the hook for
// the whole process. It starts empty, and a reader has to test it before calling it.
std::function<std::optional<std::uint64_t>()>& notchPanelWindowHook() {
  static std::function<std::optional<std::uint64_t>()> hook;
  return hook;
}

// The question is recorded before `done` runs, so a callback can already find it in `asked`. A set
// `whyNotShown` wins over `answer`. `done` is called within this call and must not be empty; the
// three methods below work the same way.
void MemoryDesktopFiles::chooseOpen(const std::string& label, const std::vector<FileFilter>& filters, Chosen done) {
  asked.push_back({"open", label, filters});
  done(whyNotShown ? platform::FileChoice::notShown(*whyNotShown) : platform::FileChoice(answer));
}

void MemoryDesktopFiles::chooseSave(const std::string& suggestedName, const std::vector<FileFilter>& filters,
                                    Chosen done) {
  asked.push_back({"save", suggestedName, filters});
  done(whyNotShown ? platform::FileChoice::notShown(*whyNotShown) : platform::FileChoice(answer));
}

// The button's text is not recorded, so a test can't tell two requests apart by it.
void MemoryDesktopFiles::chooseMany(const std::string& title, const std::string&,
                                    const std::vector<FileFilter>& filters, Chosen done) {
  asked.push_back({"files", title, filters});
  done(whyNotShown ? platform::FileChoice::notShown(*whyNotShown) : platform::FileChoice(answer));
}

void MemoryDesktopFiles::chooseFolder(const std::string& message, const std::string&, const std::filesystem::path& start,
                                      Chosen done) {
  asked.push_back({"folder", message, {}, start});
  done(whyNotShown ? platform::FileChoice::notShown(*whyNotShown) : platform::FileChoice(answer));
}

// Filling in the default search here lets the zenity and print paths call `findProgram` without
// testing it. `deps_` is declared before `state_` and is complete by the time the file manager
// takes its parts from it.
LiveDesktopFiles::Core::Core(Deps deps) : deps_(std::move(deps)), state_(std::make_shared<State>()) {
  if (!deps_.findProgram) deps_.findProgram = onPath;
  state_->files = std::make_unique<FileManager>(FileManager::Deps{deps_.bus, deps_.openURL, deps_.log, "Halvo Cloud"});
}

// Jobs already on the worker hold their own reference to the flag. They run to their end, but the
// answers they post afterwards find it false and are dropped.
LiveDesktopFiles::Core::~Core() { *state_->alive = false; }

LiveDesktopFiles::LiveDesktopFiles(Deps deps) : core_(std::make_shared<Core>(std::move(deps))) {}

LiveDesktopFiles::~LiveDesktopFiles() = default;

// Each call makes new panels with a flag of their own, so letting go of one set silences its
// answers and leaves those of other callers alone. All sets share one Core and keep it alive.
std::shared_ptr<DesktopFiles> LiveDesktopFiles::forCaller(Caller caller) const {
  return std::make_shared<Panels>(core_, std::move(caller));
}

// A filter named "Images" with "*.png" and "*.jpg" becomes "--file-filter=Images | *.png *.jpg".
// Several files are separated by a newline because the reader of zenity's output takes one path
// from each line; changing one means changing the other.
std::vector<std::string> LiveDesktopFiles::zenityOpenArguments(const std::string& label,
                                                               const std::vector<FileFilter>& filters, bool multiple) {
  std::vector<std::string> args{"--file-selection", "--title=" + label};
  if (multiple) {
    args.emplace_back("--multiple");
    args.emplace_back("--separator=\n");
  }
  for (const auto& f : filters) {
    std::string filter = "--file-filter=" + f.name + " |";
    for (const auto& p : f.patterns) filter += " " + p;
    args.push_back(filter);
  }
  return args;
}

// Appending an empty part to the path adds the closing separator: "/srv/notes" is passed as
// "--filename=/srv/notes/".
std::vector<std::string> LiveDesktopFiles::zenityFolderArguments(const std::string& message,
                                                                 const std::filesystem::path& start) {
  std::vector<std::string> args{"--file-selection", "--directory", "--title=" + message};
  // A name ending in a separator opens the panel in that folder, nothing picked yet.
  if (!start.empty()) args.push_back("--filename=" + (start / "").string());
  return args;
}

// Overwriting is confirmed inside the panel, so the question is put before the path comes back.
// The filters take the same form as for an open panel.
std::vector<std::string> LiveDesktopFiles::zenitySaveArguments(const std::string& suggestedName,
                                                               const std::vector<FileFilter>& filters) {
  std::vector<std::string> args{"--file-selection", "--save", "--confirm-overwrite", "--filename=" + suggestedName};
  for (const auto& f : filters) {
    std::string filter = "--file-filter=" + f.name + " |";
    for (const auto& p : f.patterns) filter += " " + p;
    args.push_back(filter);
  }
  return args;
}

// Subscribes to the answer, then sends the request, and turns to zenity if the request fails. The
// zenity arguments are built first because either the check just below or the later fallback may
// need them. Each way out ends in `done`, by `finish` once the bus is in use.
void LiveDesktopFiles::Core::portal(const Caller& caller, Panel panel, Chosen done) {
  auto zenityArgs = panel.save        ? zenitySaveArguments(panel.title, panel.filters)
                    : panel.directory ? zenityFolderArguments(panel.title, panel.start)
                                      : zenityOpenArguments(panel.title, panel.filters, panel.multiple);
  if (!deps_.bus || !deps_.bus->isConnected()) return zenity(caller, std::move(zenityArgs), std::move(done));
  platform::DBus& bus = *deps_.bus;
  // One id is for the subscription to the answer, the other for the pending method call. Both are
  // drawn before either is made because `finish` needs to know the two.
  const std::uint64_t answerId = state_->next++, callId = state_->next++;
  // The process id keeps tokens of different processes apart and the counter those within one, so
  // two open panels never listen on the same path.
  const std::string token = "halvo_files_" + std::to_string(::getpid()) + "_" + std::to_string(++gDesktopFilesPortalRequests);
  // State holds the subscriptions and these hold the callbacks, so a strong pointer in a callback
  // would close a ring and State would never be freed.
  std::weak_ptr<State> weak = state_;
  auto finished = std::make_shared<bool>(false);
  // Several paths can end a request: the portal's signal, or a failed call followed by zenity. The
  // first to arrive wins. `finished` is set before `done` runs, so a second answer arriving during
  // the callback is dropped as well.
  auto finish = [weak, answerId, callId, done, finished](platform::FileChoice choice) {
    if (*finished) return;
    *finished = true;
    done(std::move(choice));
    if (auto s = weak.lock()) {
      s->calls.erase(answerId);
      s->calls.erase(callId);
    }
  };
  auto log = deps_.log;
  const std::string logName = caller.logName;
  const bool multiple = panel.multiple;
  // The answer comes as a signal on the request object; listen before asking.
  platform::DBusMatchRule rule{.path = requestPath(bus.uniqueName(), token), .interface = kPortalRequest, .member = "Response"};
  // Code 0 passes on the picked files and code 1 an empty choice without a reason, which is how a
  // cancel differs from a failure. A message without arguments, or whose first one is no integer,
  // is reported as "nothing".
  state_->calls.emplace(answerId, bus.match(rule, [finish, log, logName, multiple](const platform::DBusMessage& m) {
    std::vector<std::filesystem::path> files;
    const auto code = m.args.empty() ? std::nullopt : m.args[0].integer();
    // 1 is the person's cancel; any other answer but 0 is the chooser's own failure.
    if (code != 0 && code != 1)
      return finish(platform::FileChoice::notShown("the desktop's file chooser answered " +
                                                   (code ? std::to_string(*code) : std::string("nothing"))));
    if (code == 0 && m.args.size() > 1)
      if (const DBusValue* uris = m.args[1].lookup("uris"))
        if (const auto* list = uris->as<DBusValue::Array>())
          for (const auto& item : list->items) {
            const auto text = item.text();
            // Only a file of this computer counts; another place is left out, never guessed at.
            if (auto file = text ? platform::localFileOfURL(*text) : std::nullopt) files.push_back(std::move(*file));
            else if (log) log(logName + ": the file chooser gave a place that is not a file on this computer");
            // A single choice looks at the first entry alone, even when that one was left out
            // above, so the list handed on may be empty.
            if (!multiple) break;
          }
    finish(platform::FileChoice(std::move(files)));
  }));
  // `handle_token` must be the token used for the path above; with another one the portal would
  // answer on an object nobody listens to.
  std::vector<std::pair<std::string, DBusValue>> options{{"handle_token", DBusValue::variant(DBusValue(token))},
                                                         {"modal", DBusValue::variant(DBusValue(true))},
                                                         {"accept_label", DBusValue::variant(DBusValue(panel.accept))}};
  if (!panel.save) options.emplace_back("multiple", DBusValue::variant(DBusValue(panel.multiple)));
  if (panel.save) options.emplace_back("current_name", DBusValue::variant(DBusValue(panel.title)));
  if (panel.directory) options.emplace_back("directory", DBusValue::variant(DBusValue(true)));
  if (!panel.start.empty()) {
    // The portal takes the folder as bytes ending in a NUL.
    std::vector<DBusValue> bytes;
    for (unsigned char c : panel.start.string()) bytes.emplace_back(std::uint8_t(c));
    bytes.emplace_back(std::uint8_t(0));
    options.emplace_back("current_folder", DBusValue::variant(DBusValue::array("y", std::move(bytes))));
  }
  // Builds the portal's nested list, where each filter is a name with tagged entries: 0 marks a
  // glob and 1 a media type. "Images" with "*.png" and "image/png" becomes ("Images", [(0,
  // "*.png"), (1, "image/png")]). With no filters the option is left out altogether.
  if (!panel.filters.empty()) {
    std::vector<DBusValue> list;
    for (const auto& f : panel.filters) {
      std::vector<DBusValue> globs;
      for (const auto& p : f.patterns) globs.push_back(DBusValue::structure({DBusValue(std::uint32_t(0)), DBusValue(p)}));
      for (const auto& m : f.mimeTypes) globs.push_back(DBusValue::structure({DBusValue(std::uint32_t(1)), DBusValue(m)}));
      list.push_back(DBusValue::structure({DBusValue(f.name), DBusValue::array("(us)", std::move(globs))}));
    }
    options.emplace_back("filters", DBusValue::variant(DBusValue::array("(sa(us))", std::move(list))));
  }
  // The parent is asked for at the moment of the request, so it names the window that is current
  // then. Callers that don't sit over the notch get an empty string, the portal's form for no
  // parent.
  const std::string parent = caller.overNotch && deps_.parentWindow ? deps_.parentWindow() : std::string();
  // A save panel is titled by its button, its name suggested; an open panel by its title.
  const std::string title = panel.save ? panel.accept : panel.title;
  // A folder panel also goes out as "OpenFile"; the `directory` option set above is what makes it
  // pick folders.
  platform::DBusCall call{kPortalName, kPortalPath, kPortalFileChooser, panel.save ? "SaveFile" : "OpenFile",
                          {DBusValue(parent), DBusValue(title), DBusValue::dictionary(std::move(options))}};
  // Without a portal the desktop may still have zenity.
  auto fallback = [this, caller, zenityArgs, finish](const std::string& why) mutable {
    if (deps_.log) deps_.log(caller.logName + ": no desktop file chooser (" + why + "); trying zenity");
    // zenity gets `finish` rather than `done`, so its answer also counts as the one answer and
    // clears both subscriptions. The arguments are moved out, so this can run just once for each
    // request.
    zenity(caller, std::move(zenityArgs), finish);
  };
  // A successful reply only says that the portal took the request, so nothing is finished here. An
  // error, including no reply within the call limit, starts zenity.
  state_->calls.emplace(callId, bus.call(std::move(call), kPortalCallLimit, [fallback](platform::DBus::Reply reply) mutable {
    if (reply) return;  // the request object answers later
    fallback(reply.error().sentence());
  }));
}

// Runs zenity on the worker, since waiting for the person to choose would block the loop. If the
// program, the worker or the loop is lacking, `done` is called before this returns; otherwise it
// comes later on the loop.
void LiveDesktopFiles::Core::zenity(const Caller& caller, std::vector<std::string> arguments, Chosen done) {
  const auto program = deps_.findProgram("zenity");
  if (!program || !deps_.work || !deps_.loop) {
    if (deps_.log) deps_.log(caller.logName + ": no file panel on this desktop (no portal and no zenity); nothing was chosen");
    return done(platform::FileChoice::notShown("this desktop has no file chooser"));
  }
  platform::RunLoop* loop = deps_.loop;
  // The job takes the flag, the loop and copies of its data, never `this`, so it can outlast the
  // Core that posted it.
  auto alive = state_->alive;
  deps_.work->post([program = *program, arguments = std::move(arguments), loop, alive, done] {
    platform::ProcessOptions p;
    p.executable = program.string();
    p.arguments = arguments;
    p.timeLimit = kPanelLimit;
    auto outcome = platform::runProcess(p);
    platform::FileChoice choice;
    // zenity's 1 is the person's cancel; not running, or any other end, is a failure.
    if (!outcome) choice.whyNotShown = "zenity did not run";
    else if (outcome->exitCode != 0 && outcome->exitCode != 1)
      choice.whyNotShown = "zenity ended with " + std::to_string(outcome->exitCode);
    if (outcome && outcome->exitCode == 0) {
      // Each line of output is one picked file. Only lines starting with "/" are taken, so a stray
      // message among the output isn't mistaken for a path.
      std::stringstream out(std::string(outcome->standardOutput.begin(), outcome->standardOutput.end()));
      std::string line;
      while (std::getline(out, line)) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '/') choice.files.emplace_back(line);
      }
    }
    // The flag is read on the loop and not on the worker, because Core may go away between the
    // posting and the running of this step.
    loop->post([alive, done, choice] {
      if (*alive) done(choice);
    });
  });
}

// Fills each line greedily, word by word. With a width of 5 and a measure that counts characters,
// "ab cd efg" gives "ab cd" and "efg": the first two words measure exactly 5 and still fit, the
// third would make it 9. A blank line in the text stays as an empty line; an empty text gives no
// lines.
std::vector<std::string> LiveDesktopFiles::wrappedLines(const std::string& text, double width,
                                                        const std::function<double(const std::string&)>& measure) {
  std::vector<std::string> out;
  std::stringstream paragraphs(text);
  std::string paragraph;
  while (std::getline(paragraphs, paragraph)) {
    std::string line;
    std::size_t at = 0;
    while (at <= paragraph.size()) {
      // The clamp to the paragraph's size matters on the last word: npos plus one would wrap to 0
      // and start the paragraph over. Clamped, `at` ends one past the size and the loop stops. Its
      // test is `<=` so that an empty paragraph still goes round once.
      const std::size_t space = std::min(paragraph.find(' ', at), paragraph.size());
      std::string word = paragraph.substr(at, space - at);
      at = space + 1;
      std::string joined = line.empty() ? word : line + " " + word;
      // The first word of a line is taken without measuring, so a word that is too wide doesn't
      // push an empty line ahead of itself. The loop below cuts it.
      if (line.empty() || measure(joined) <= width) {
        line = std::move(joined);
      } else {
        out.push_back(std::move(line));
        line = std::move(word);
      }
      // A word wider than the line alone is cut at the last character that fits.
      while (line.size() > 1 && measure(line) > width) {
        // With a width of 3 characters, "abcdefgh" comes out as "abc" and "def", and "gh" stays in
        // `line` for the next word to join. `fit` never falls below 1, so each round takes
        // something off and the loop ends.
        std::size_t fit = line.size() - 1;
        while (fit > 1 && measure(line.substr(0, fit)) > width) --fit;
        while (fit > 1 && (static_cast<unsigned char>(line[fit]) & 0xC0) == 0x80) --fit;  // whole UTF-8 characters
        out.push_back(line.substr(0, fit));
        line = line.substr(fit);
      }
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Sets the wrapped lines page by page and reports success only after the file has been completed.
// A failed cairo surface is still an object and has to be destroyed too, hence the cleanup on the
// early return.
bool LiveDesktopFiles::writePDF(const std::string& text, const std::filesystem::path& file) {
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), kPageWidth, kPageHeight);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kPrintFontSize);
  cairo_font_extents_t font{};
  cairo_font_extents(cr, &font);
  // Measures with the context's current font, so face and size must be set before the wrapping
  // starts. The advance is used rather than the ink width because it also counts spaces at the end
  // of a line.
  auto measure = [cr](const std::string& line) {
    cairo_text_extents_t extents{};
    cairo_text_extents(cr, line.c_str(), &extents);
    return extents.x_advance;
  };
  // A page holds what the view holds; the rest goes on the next page rather than being cut.
  double y = font.ascent;
  for (const auto& line : wrappedLines(text, kPageWidth - 2 * kLinePadding, measure)) {
    if (y + font.descent > kPageHeight) {
      cairo_show_page(cr);
      y = font.ascent;
    }
    cairo_move_to(cr, kLinePadding, y);
    cairo_show_text(cr, line.c_str());
    y += font.height;
  }
  // Emits the last page, which the loop leaves open. A text without lines still yields one blank
  // page.
  cairo_show_page(cr);
  // The context's status has to be read before the context is destroyed. cairo keeps the first
  // error it meets, so one check covers all the drawing above.
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // Finishing writes out what is still pending, so a full disk may show up only here. That is why
  // the surface's status is read after this call and before the surface is destroyed.
  cairo_surface_finish(surface);
  const bool written = ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

// Draws and sends the page on the worker, which has its own copy of the text. Without lp, a worker
// or a loop, the answer is false and comes before this returns.
void LiveDesktopFiles::Core::print(const Caller& caller, const std::string& text, Printed done) {
  auto answer = [done](bool taken) {
    if (done) done(taken);
  };
  const auto lp = deps_.findProgram("lp");
  if (!lp || !deps_.work || !deps_.loop) {
    if (deps_.log) deps_.log(caller.logName + ": nothing printed (this desktop has no lp)");
    return answer(false);
  }
  auto log = deps_.log;
  platform::RunLoop* loop = deps_.loop;
  auto alive = state_->alive;
  deps_.work->post([lp = *lp, text, log, logName = caller.logName, loop, alive, answer] {
    // Only lp's own yes counts as printed: a page lp refused must not read as sent.
    auto tell = [&](bool taken, const char* what) {
      if (log) log(logName + ": " + what);
      // `tell` may capture by reference because it is used only inside the job. This step runs
      // after the job's locals are gone, so it holds copies.
      loop->post([alive, answer, taken] {
        if (*alive) answer(taken);
      });
    };
    char name[] = "/tmp/halvo-codes-print-XXXXXX";
    // mkstemp writes the chosen name into the array, which is why that is a writable buffer and
    // not a string constant. It also creates the file, so the name is taken from here on; the
    // descriptor is closed since cairo opens the file by name.
    const int fd = ::mkstemp(name);
    if (fd < 0) return tell(false, "nothing printed (no place for the page)");
    ::close(fd);
    const std::filesystem::path file(name);
    bool taken = false;
    const char* what = "nothing printed (the page could not be drawn)";
    if (writePDF(text, file)) {
      platform::ProcessOptions p;
      p.executable = lp.string();
      p.arguments = {file.string()};
      p.timeLimit = std::chrono::minutes(1);
      auto outcome = platform::runProcess(p);
      // A process that didn't run and one that ended with anything but 0 both count as refused.
      taken = outcome && outcome->exitCode == 0;
      what = taken ? "sent to the printer" : "lp refused the page";
    }
    std::error_code ec;
    // The file goes only after lp has ended, because lp opens it by name, and it goes on the
    // failed paths too. The error code overload keeps a failed removal from throwing, so the
    // answer below is still given.
    std::filesystem::remove(file, ec);
    tell(taken, what);
  });
}

}  // namespace halvo
