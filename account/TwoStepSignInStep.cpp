/*
 * Draws the second sign-in step from the model's published values and sends the user's actions
 * back to it. The fields write into the model through bindings; the buttons parse what the model
 * then holds and run its requests on `loop`. The outcome comes back only through those published
 * values, which decide the problem line, the busy buttons and the lost-codes part.
 */
#include "account/TwoStepSignInStep.hpp"

#include <algorithm>
#include <cmath>

#include "account/AccountControls.hpp"
#include "platform/Log.hpp"
#include "ui/Text.hpp"

namespace halvo {

using namespace ui;
using accountui::ButtonKind;

View TwoStepSignInStep::body(Ctx&) const {
  auto m = model;
  auto* executor = loop;
  // Without an executor nothing is spawned, so the buttons that send a request have no effect.
  auto run = [executor](platform::Task<void> task) {
    if (executor) platform::spawn(*executor, std::move(task));
  };
  bool busy = m->busy.get();
  // The bindings capture the shared pointer, not this view, so they stay valid after the view
  // value is gone.
  Binding<std::string> code([m] { return m->code.get(); }, [m](std::string v) { m->code.set(std::move(v)); }, &m->code);
  Binding<std::string> backup([m] { return m->backup.get(); }, [m](std::string v) { m->backup.set(std::move(v)); },
                              &m->backup);
  // The text is read and parsed at the press, not at drawing, so the latest typing counts. The
  // field and its button share this closure.
  auto submitCode = [m, run] { run(m->submit(TwoStepAnswer::fromCode(m->code.peek()))); };
  auto submitBackup = [m, run] { run(m->submit(TwoStepAnswer::fromBackup(m->backup.peek()))); };
  auto tryAgain = [m] {
    m->code.set("");
    m->backup.set("");
  };
  auto writeLog = log;
  // Only opens the explanation and logs a fixed line without the e-mail or the handle; the 7 days
  // start with a separate button.
  auto lostCodes = [m, writeLog] {
    m->lostOpen.set(true);
    std::string line = "Halvo Account: lost two-step codes (shown the ways back: a signed-in Mac, or 7 days by email)";
    if (writeLog)
      writeLog(line);
    else
      platform::Log::line(line);
  };

  // Each button at its natural size, so a narrow window never wraps or cuts a title.
  auto button = [](auto&&... a) { return accountui::button(std::forward<decltype(a)>(a)...).fixedSize(); };

  std::vector<View> column;
  column.push_back(accountui::heading("Type the code it shows", std::nullopt));
  column.push_back(accountui::body(
      "Two-step sign-in is on for this account. Type the 6-digit code your authenticator app shows."));
  if (auto slow = m->slowOffText(timeZone)) column.push_back(accountui::body(*slow));
  column.push_back(HStack(VAlign::center, 6,
                          {accountui::field("6-digit code", code, 130, submitCode, "Two-step code"),
                           button(busy ? "Checking…" : "Continue", ButtonKind::primary, submitCode, busy,
                                             busy)}));
  if (auto text = m->failureText(timeZone)) {
    // A pause gets no "Try again", since another code can't help until it ends.
    bool paused = m->failure.get() && m->failure.get()->kind == TwoStepFailure::Kind::paused;
    std::optional<std::pair<std::string, std::function<void()>>> fix;
    if (!paused) fix = std::make_pair(std::string("Try again"), std::function<void()>(tryAgain));
    column.push_back(accountui::problemLine(*text, fix));
  }
  // 220 points, as on the Mac; wider only where this system's face needs more for the whole hint.
  const std::string backupHint = "Or a backup code, such as 7VN4-PJ3R";
  // If the hint measures 205.3, it is rounded up to 206 and 22 is added, giving 228. At 190 the
  // sum is 212, so the width stays 220.
  const double backupWidth =
      std::max(220.0, std::ceil(TextMeasure::runWidth(backupHint, Font::system(12.5, Font::medium))) + 2 * 10 + 2);
  column.push_back(HStack(VAlign::center, 6,
                          {accountui::field(backupHint, backup, backupWidth, submitBackup),
                           button("Use the backup code", ButtonKind::secondary, submitBackup, false, busy)}));
  // The date is there once requestLostCodes() has succeeded; its text then replaces the offer and
  // the button, so the 7 days can't be started twice from here.
  if (m->lostOpen.get()) {
    if (auto off = m->recoveryOffAt.get()) {
      column.push_back(accountui::body(
          "Two-step sign-in turns off on " + turnOffDateText(*off, timeZone) +
          ", unless you cancel. We emailed you now, and will again on day 3 and the day before, each with "
          "\u201CCancel, this wasn't me\u201D. Your Macs that are signed in keep working meanwhile."));
    } else {
      column.push_back(accountui::body(
          "No code and no backup code? A Mac where you're still signed in can make new ones now. If you have "
          "neither, we can turn two-step off by email after 7 days, and you can cancel any time before."));
      column.push_back(button("Start the 7 days", ButtonKind::secondary,
                                         [m, run] { run(m->requestLostCodes()); }, false, busy));
    }
  }
  std::vector<View> bottom;
  // Gone once the explanation is open, since it has nothing more to show.
  if (!m->lostOpen.get()) bottom.push_back(button("Lost your codes?", ButtonKind::secondary, lostCodes, false, false));
  // Passes false for busy, so the user can leave while a request is still out.
  bottom.push_back(button("Back to sign in", ButtonKind::secondary, onBack, false, false));
  column.push_back(HStack(VAlign::center, 8, std::move(bottom)));
  // The large maximum lets the column fill the width offered, with its contents kept at the
  // leading edge.
  return VStack(HAlign::leading, 10, std::move(column)).frame(FrameSpec{}.maxWidth(10000).alignment(Alignment::leading()));
}

}  // namespace halvo
