#include "desktop/OwnerCheckWindow.hpp"

#include <cmath>
#include <utility>

#include "kit/controls/HalvoButton.hpp"
#include "kit/style/Palette.hpp"
#include "platform/AskPassPrompt.hpp"
#include "platform/Log.hpp"
#include "platform/Observation.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Controls.hpp"
#include "ui/PanelHost.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

struct OwnerCheckWindow::Shown {
  std::unique_ptr<ui::PanelHost> host;
};

namespace {

// What PAM answered a wrong try can take this many lines under the question.
constexpr int kNoteLines = 5;

// The window's face: the question, the field, the line after a wrong try, the buttons.
struct OwnerCheckFace {
  std::shared_ptr<OwnerCheckWindow::Model> model;
  bool operator==(const OwnerCheckFace& o) const { return model == o.model; }
  View body(Ctx&) const {
    auto m = model;
    const bool busy = m->busy.get();
    const bool empty = m->password.get().empty();
    Binding<std::string> text([m] { return m->password.get(); }, [m](std::string v) { m->password.set(std::move(v)); });
    Binding<bool> focus([m] { return m->fieldFocused.get(); }, [m](bool v) { m->fieldFocused.set(v); });
    auto unlock = [m] {
      if (m->unlock) m->unlock();
    };
    auto cancel = [m] {
      if (m->cancel) m->cancel("Cancel");
    };
    auto escape = [m] {
      if (m->cancel) m->cancel("Escape");
    };
    const View field = SecureField(text, "Password")
                           .focused(focus)
                           .onSubmit(unlock)
                           .font(Font::system(13))
                           .foregroundColor(Palette::ink)
                           .padding(EdgeInsets{0, 10, 0, 10})
                           .frame(FrameSpec().maxWidth(INFINITY).minHeight(30).maxHeight(30))
                           .background(Shape::roundedRect(7).fill(Palette::wash08))
                           .accessibilityLabel("Password");
    std::string note = "Type your login password to allow this.";
    Color noteInk = Color::white(0.62);
    if (m->left.get()) {
      note = OwnerCheckWindow::wrongLine(m->said.get());
      noteInk = Color::rgb255(255, 138, 128);
    }
    HalvoButton cancelButton;
    cancelButton.title = "Cancel";
    cancelButton.action = cancel;
    HalvoButton unlockButton;
    unlockButton.title = "Unlock";
    unlockButton.kind = HalvoButton::Kind::primary();
    unlockButton.isBusy = busy;
    unlockButton.action = unlock;
    return VStack(HAlign::leading, 0.0,
                  {Text(m->question.get()).font(Font::system(15, Font::semibold)).foregroundColor(Palette::ink),
                   Text(note)
                       .font(Font::system(12))
                       .foregroundColor(noteInk)
                       .lineLimit(kNoteLines)
                       .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading()))
                       .padding(EdgeInsets{6, 0, 14, 0}),
                   field, Spacer(),
                   HStack(VAlign::center, 8,
                          {Spacer(), View(cancelButton).disabled(busy), View(unlockButton).disabled(busy || empty)})})
        .padding(EdgeInsets{22, 22, 18, 22})
        .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
        .background(Palette::settingsGrey30)
        .onKeyPress([escape](const KeyEvent& e) {
          if (e.key != Key::escape) return false;
          escape();
          return true;
        });
  }
};

}  // namespace

OwnerCheckWindow::OwnerCheckWindow(Deps deps) : deps_(std::move(deps)) {}

OwnerCheckWindow::~OwnerCheckWindow() {
  // A check still up ends as cancelled, so its task goes on rather than being dropped.
  if (model_ && model_->answer) {
    auto answer = *model_->answer;
    model_->answer.reset();
    answer(std::nullopt);
  }
}

platform::Task<std::optional<std::string>> OwnerCheckWindow::waitForAnswer() {
  auto model = model_;
  // Named, not a temporary in the co_await: g++ 12 destroyed that lambda twice, and its
  // extra release of the model freed it under the window still drawing it.
  auto start = [model](platform::Completion<std::optional<std::string>> done, std::stop_token) { model->answer = done; };
  std::optional<std::string> typed = co_await platform::awaitCompletion<std::optional<std::string>>(std::move(start));
  co_return typed;
}

platform::Task<std::optional<std::string>> OwnerCheckWindow::askPassword(std::string reason) {
  if (model_) {
    // One check at a time: the window up already is the one to answer, and this ask's
    // end must not close it.
    ++turnedAway_;
    if (window_) window_->host->panel().activate();
    co_return std::nullopt;
  }
  model_ = std::make_shared<Model>();
  model_->question.set(platform::AskPassPrompt::question(reason));
  open();
  if (!window_) {
    model_.reset();
    co_return std::nullopt;
  }
  std::optional<std::string> typed = co_await waitForAnswer();
  co_return typed;
}

std::string OwnerCheckWindow::wrongLine(std::string_view said) {
  std::string line(kWrongLine);
  if (!said.empty()) line.append(" ").append(said);
  return line;
}

platform::Task<std::optional<std::string>> OwnerCheckWindow::askAgain(int left, std::string said) {
  if (!model_ || !window_) co_return std::nullopt;
  model_->busy.set(false);
  model_->password.set("");
  model_->said.set(std::move(said));
  model_->left.set(left);
  model_->fieldFocused.set(true);
  window_->host->panel().activate();
  std::optional<std::string> typed = co_await waitForAnswer();
  co_return typed;
}

std::string OwnerCheckWindow::drawnTree() const { return window_ ? window_->host->host().dump() : std::string(); }

void OwnerCheckWindow::checking() {
  if (model_) model_->busy.set(true);
}

void OwnerCheckWindow::finished(bool) {
  if (turnedAway_ > 0) {
    --turnedAway_;
    return;
  }
  close();
}

void OwnerCheckWindow::unlock() {
  if (!model_ || !model_->answer || model_->busy.peek()) return;
  std::string typed = model_->password.peek();
  if (typed.empty()) return;
  // The field's copy goes at once; PAM gets the one handed over, and wipes it.
  model_->password.set("");
  auto answer = *model_->answer;
  model_->answer.reset();
  answer(std::optional<std::string>(std::move(typed)));
}

void OwnerCheckWindow::cancel(std::string_view how) {
  if (!model_ || !model_->answer) return;
  if (deps_.log) deps_.log("Halvo owner check: cancelled (" + std::string(how) + ")");
  model_->password.set("");
  auto answer = *model_->answer;
  model_->answer.reset();
  answer(std::nullopt);
}

void OwnerCheckWindow::open() {
  platform::WindowSystem* windows = deps_.windows ? deps_.windows() : nullptr;
  if (!windows || !deps_.loop) {
    if (deps_.log) deps_.log("Halvo owner check: no window can be shown here; the check is cancelled");
    return;
  }
  const platform::Rect screen = (deps_.screen ? deps_.screen() : std::nullopt).value_or(platform::Rect{0, 0, 1280, 800});
  platform::PanelOptions options;
  options.frame = {std::round(screen.midX() - kWidth / 2), std::round(screen.midY() - kHeight / 2), kWidth, kHeight};
  options.name = std::string(kTitle);
  options.normalWindow = true;
  options.minimumSize = {kWidth, kHeight};
  // It stands for the system's password dialog: over the open notch that asked for it.
  options.abovePanels = true;
  auto model = model_;
  model->unlock = [this] { unlock(); };
  model->cancel = [this](std::string_view how) { cancel(how); };
  window_ = std::make_unique<Shown>();
  window_->host = std::make_unique<ui::PanelHost>(*windows, options, View(OwnerCheckFace{model}), *deps_.loop);
  auto& panel = window_->host->panel();
  panel.onCloseRequest = [this] { cancel("the close button"); };
  window_->host->host().setKeyFallback([this](const KeyEvent& e) {
    if (e.key != Key::escape) return false;
    cancel("Escape");
    return true;
  });
  if (deps_.holdNotch) releaseNotch_ = deps_.holdNotch();
  // Drawn before it is shown: the window never comes up empty.
  window_->host->renderNow();
  panel.activate();
  if (deps_.log) deps_.log("Halvo owner check: the password window is up");
}

void OwnerCheckWindow::close() {
  if (model_) {
    model_->unlock = nullptr;
    model_->cancel = nullptr;
  }
  model_.reset();
  if (!window_) return;
  window_->host->panel().orderOut();
  if (auto release = std::exchange(releaseNotch_, nullptr)) release();
  // The answer came from inside the window's own event: it goes on the next turn.
  auto gone = std::shared_ptr<Shown>(std::move(window_));
  if (deps_.loop) deps_.loop->post([gone] {});
}

}  // namespace halvo
