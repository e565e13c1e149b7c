#include "passwords/offer/SteppedLoginTyper.hpp"

#include <future>
#include <thread>

#include "codes/offer/OfferText.hpp"
#include "platform/HotKeys.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

std::string_view toString(PasswordsTypingResult result) {
  switch (result) {
    case PasswordsTypingResult::typed: return "typed";
    case PasswordsTypingResult::focusMoved: return "focusMoved";
    case PasswordsTypingResult::noPasswordField: return "noPasswordField";
    case PasswordsTypingResult::refused: return "refused";
  }
  return "refused";
}

namespace {

// Runs `work` on the main loop and waits for its answer; `late` when it takes longer than
// the typer's post limit.
template <class T>
T askOnLoop(platform::Executor& main, std::function<T()> work, T late) {
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  main.post([work = std::move(work), done] { done->set_value(work()); });
  return result.wait_for(SteppedLoginTyper::postLimit) == std::future_status::ready ? result.get() : late;
}

}  // namespace

void SteppedLoginTyper::frontOnLoop(Seams& seams, platform::Executor& loop, std::function<int()> front) {
  auto* main = &loop;
  seams.frontPid = [main, front] { return askOnLoop<int>(*main, [front] { return front ? front() : 0; }, 0); };
}

void SteppedLoginTyper::postOnLoop(Seams& seams, platform::Executor& loop, std::function<platform::KeyPoster*()> keys) {
  auto* main = &loop;
  auto onLoop = [main](std::function<bool()> work) { return askOnLoop<bool>(*main, std::move(work), false); };
  // Each key is held down a moment before its release, on the typing queue itself.
  seams.postCharacter = [onLoop, keys](char32_t c) {
    if (!onLoop([keys, c] {
          auto* k = keys ? keys() : nullptr;
          return k && k->postCharacterDown(c);
        }))
      return false;
    std::this_thread::sleep_for(keyHeld);
    return onLoop([keys, c] {
      auto* k = keys ? keys() : nullptr;
      return k && k->postCharacterUp(c);
    });
  };
  seams.postTab = [onLoop, keys] {
    if (!onLoop([keys] {
          auto* k = keys ? keys() : nullptr;
          return k && k->postKeyDown(tabKey);
        }))
      return false;
    std::this_thread::sleep_for(keyHeld);
    return onLoop([keys] {
      auto* k = keys ? keys() : nullptr;
      return k && k->postKeyUp(tabKey);
    });
  };
}

std::vector<std::vector<char32_t>> SteppedLoginTyper::characters(std::string_view text) {
  std::vector<std::vector<char32_t>> out;
  if (text.empty()) return out;
  for (const auto& cluster : platform::characterTexts(text)) out.push_back(offertext::scalars(cluster));
  return out;
}

bool SteppedLoginTyper::isPasswordField(const CodeFieldEvidence& e) {
  return e.subrole == "AXSecureTextField" || platform::lowercased(e.autocomplete).find("password") != std::string::npos;
}

std::vector<PasswordsTypingStep> SteppedLoginTyper::plan(const CodeFieldEvidence& e) {
  if (isPasswordField(e)) return {PasswordsTypingStep::password};
  return {PasswordsTypingStep::username, PasswordsTypingStep::tab, PasswordsTypingStep::password};
}

void SteppedLoginTyper::type(const PasswordsCredential& credential, const FocusedCodeField& field,
                             std::function<void(PasswordsTypingResult)> done) {
  auto finish = [main = s_.main, done](PasswordsTypingResult r) { main([done, r] { done(r); }); };
  if (!s_.allowed || !s_.allowed()) {
    finish(PasswordsTypingResult::refused);
    return;
  }
  const auto steps = plan(field.evidence);
  s_.run([s = s_, credential, target = field.target, steps, finish]() mutable {
    // The target's program in front, and its field still focused within it.
    auto held = [&s](const CodeFieldTarget& t) {
      const int front = s.frontPid ? s.frontPid() : 0;
      return front > 0 && front == t.pid && s.stillFocused(t);
    };
    bool first = true;
    for (const auto step : steps) {
      if (step == PasswordsTypingStep::tab) {
        if (!held(target)) return finish(PasswordsTypingResult::focusMoved);
        s.postTab();
        double elapsed = 0;
        for (;;) {
          s.pause(focusPoll);
          const auto now = s.focused(target.pid);
          if (!now || (now->target.pid == target.pid && now->target.elements == target.elements)) {
            elapsed += focusPoll;
            if (elapsed >= focusWait - 1e-9) return finish(PasswordsTypingResult::noPasswordField);
            continue;
          }
          if (!isPasswordField(now->evidence)) return finish(PasswordsTypingResult::noPasswordField);
          target = now->target;
          break;
        }
        continue;
      }
      const std::string& text = step == PasswordsTypingStep::username ? credential.username : credential.password;
      // One check and one gap per character as the person sees it; a letter and its
      // combining marks go out back to back (X11 posts one scalar per key event).
      for (const auto& character : characters(text)) {
        if (!held(target)) return finish(PasswordsTypingResult::focusMoved);
        if (!first) s.pause(betweenCharacters);
        for (char32_t c : character) s.postCharacter(c);
        first = false;
      }
    }
    finish(PasswordsTypingResult::typed);
  });
}

}  // namespace halvo
