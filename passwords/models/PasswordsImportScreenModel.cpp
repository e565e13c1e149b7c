#include "passwords/models/PasswordsImportScreenModel.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "passwords/import/PasswordsImportLive.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

std::string_view toString(PasswordsImportScreenModel::Route::Case route) {
  using C = PasswordsImportScreenModel::Route::Case;
  switch (route) {
    case C::how: return "how";
    case C::pick: return "pick";
    case C::run: return "run";
    case C::done: return "done";
    case C::repeats: return "repeats";
    case C::badFile: return "badFile";
    case C::rows: return "rows";
    case C::limit: return "limit";
  }
  return "pick";
}

PasswordsImportScreenModel::Seams PasswordsImportScreenModel::Seams::defaults(platform::Executor& executor) {
  Seams s;
  // No open panel is wired here: choosing gives no file.
  s.choose = [](PasswordsImportScreenSource) -> platform::Task<std::optional<std::filesystem::path>> {
    co_return std::nullopt;
  };
  s.reveal = [](const std::filesystem::path&) {};
  s.exists = [](const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
  };
  s.fileBytes = [](const std::filesystem::path& path) -> std::optional<std::int64_t> {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return static_cast<std::int64_t>(size);
  };
  s.now = [] { return std::chrono::system_clock::now(); };
  s.log = [](const std::string& line) { platform::Log::line(line); };
  s.main = &executor;
  return s;
}

PasswordsImportScreenModel::PasswordsImportScreenModel(Seams seams, std::shared_ptr<PasswordsImportLive> importer,
                                                       std::shared_ptr<PasswordsVaultLive> vault, Route start)
    : seams_(std::move(seams)), importer_(std::move(importer)), vault_(std::move(vault)) {
  importedDay = seams_.now ? seams_.now() : std::chrono::system_clock::now();
  route = start;
  if (start.kind == Route::Case::how) source = start.source;
}

PasswordsImportScreenModel::~PasswordsImportScreenModel() { task_.request_stop(); }

void PasswordsImportScreenModel::log(const std::string& line) const {
  if (seams_.log) seams_.log(line);
}

bool PasswordsImportScreenModel::isRunning() const {
  if (busy.peek()) return true;
  const auto& current = run.peek();
  if (!current || current->finished || current->stopped) return false;
  const auto kind = route.peek().kind;
  return kind == Route::Case::run || (kind == Route::Case::limit && current->limitedTo);
}

std::optional<std::filesystem::path> PasswordsImportScreenModel::file() const {
  if (!noted_) return std::nullopt;
  return noted_->url;
}

std::optional<std::uintmax_t> PasswordsImportScreenModel::fileBytes() const {
  if (!noted_ || !notedBytes_) return std::nullopt;
  return static_cast<std::uintmax_t>(*notedBytes_);
}

void PasswordsImportScreenModel::takeFile(const std::filesystem::path& path) {
  failed_.reset();
  refused = std::nullopt;
  const auto size = seams_.fileBytes ? seams_.fileBytes(path) : std::nullopt;
  PasswordsImportScreenFile handed{path, size.value_or(0)};
  noted_ = handed;
  notedBytes_ = size;
  std::string kind = "file";
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    kind = "a folder";
  } else if (auto ext = path.extension().string(); ext.size() > 1) {
    kind = ext.substr(1);
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  log("Halvo Passwords: import file taken (" + kind + ")");
  if (!importer_ || !seams_.main) return;
  // A newer file replaces the read of an older one.
  task_.request_stop();
  task_ = std::stop_source{};
  PasswordsImportScreenRun fresh;
  fresh.file = handed;
  fresh.source = source.peek();
  run = fresh;
  fileLine = FileLine::ask;
  asideShown = true;
  if (seams_.now) importedDay = seams_.now();
  route = Route::of(Route::Case::run);
  auto reading = read(handed, source.peek());
  platform::spawn(*seams_.main, std::move(reading), {}, task_);
}

platform::Task<void> PasswordsImportScreenModel::read(PasswordsImportScreenFile handed, PasswordsImportScreenSource from) {
  auto self = shared_from_this();
  std::weak_ptr<PasswordsImportScreenModel> weak = self;
  const auto turn = ++readTurn_;
  auto progress = [weak, handed](std::int64_t bytes) {
    auto model = weak.lock();
    if (!model || !model->run.peek() || model->run.peek()->file != handed) return;
    auto now = *model->run.peek();
    now.bytesRead = bytes;
    model->run = now;
  };
  auto importer = importer_;
  auto previewing = importer->preview(handed.url, from, progress);
  auto answer = co_await std::move(previewing);
  // Only the newest file's read lands, and only while its run is the screen's.
  if (turn != readTurn_ || !run.peek() || run.peek()->file != handed) co_return;
  if (!answer) {
    if (const auto* refusal = std::get_if<PasswordsImportScreenRefusal>(&answer.error().error)) {
      refuse(*refusal, handed);
    } else {
      PasswordsImportScreenRefusal unreadable;
      unreadable.kind = PasswordsImportScreenRefusal::Case::unreadable;
      unreadable.text = std::get<std::string>(answer.error().error);
      refuse(unreadable, handed);
    }
    co_return;
  }
  auto done = *run.peek();
  done.bytesRead = handed.bytes;
  done.preview = std::move(*answer);
  run = std::move(done);
  log("Halvo Passwords: import file read (" + std::to_string(run.peek()->preview->toAdd.size()) + " logins to add)");
}

void PasswordsImportScreenModel::refuse(PasswordsImportScreenRefusal refusal, PasswordsImportScreenFile handed) {
  failed_ = refusal.text.empty() ? std::string("the file was refused") : refusal.text;
  refused = Refused{std::move(refusal), handed, source.peek()};
  run = std::nullopt;
  route = Route::of(Route::Case::badFile);
}

void PasswordsImportScreenModel::importDropped() {
  if (isRunning()) {
    log("Halvo Passwords: import file ignored (an import is already running)");
    return;
  }
  PasswordsImportScreenRefusal none;
  none.kind = PasswordsImportScreenRefusal::Case::unreadable;
  none.text = "macOS gave no file address";
  PasswordsImportScreenFile dropped{std::filesystem::path("/dropped"), 0};
  noted_ = dropped;
  notedBytes_.reset();
  refuse(std::move(none), dropped);
}

void PasswordsImportScreenModel::goBack() {
  auto leave = [this] {
    if (seams_.close) seams_.close();
  };
  switch (route.peek().kind) {
    case Route::Case::how: route = Route::pick(); return;
    case Route::Case::badFile: route = Route::pick(); return;
    case Route::Case::repeats: route = Route::of(Route::Case::done); return;
    case Route::Case::limit:
      if (run.peek() && run.peek()->limitedTo) leave();
      else route = Route::pick();
      return;
    case Route::Case::pick:
    case Route::Case::run:
    case Route::Case::done:
    case Route::Case::rows: leave(); return;
  }
}

void PasswordsImportScreenModel::settleFinishedRun() {
  const auto& current = run.peek();
  if (route.peek().kind == Route::Case::run && current && current->finished && !current->stopped)
    route = Route::of(Route::Case::done);
}

}  // namespace halvo
