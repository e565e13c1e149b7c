#include "codes/offer/KeyEventCodeTyper.hpp"

#include <chrono>
#include <future>
#include <thread>

#include "platform/HotKeys.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {
// Virtual key codes of Return and keypad Enter.
constexpr std::uint16_t kReturnKey = 36, kEnterKey = 76;
// A posted character that the main loop has not typed within this long stops the typing.
constexpr auto kPostLimit = std::chrono::seconds(1);
}  // namespace

KeyEventCodeTyper::KeyEventCodeTyper(platform::RunLoop& loop, platform::Executor& pool, Seams seams)
    : loop_(loop), seams_(std::move(seams)), queue_(std::make_unique<platform::SerialQueue>("app.halvo.codes.type", pool)) {
  if (!seams_.pause) seams_.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

KeyEventCodeTyper::~KeyEventCodeTyper() { queue_.reset(); }

void KeyEventCodeTyper::type(const std::string& code, std::function<bool()> stillFocused,
                             std::function<void(CodeTypingResult)> done) {
  if (!seams_.allowed || !seams_.allowed()) {
    done(CodeTypingResult::notAllowed());
    return;
  }
  auto* loop = &loop_;
  auto keys = seams_.keys;
  auto pause = seams_.pause;
  queue_->post([loop, keys, pause, code, stillFocused = std::move(stillFocused), done = std::move(done)] {
    // Character by character as the reader sees them: an accented letter or a flag is one
    // character of the code, with one focus check and one pause before it.
    const auto characters = platform::characters(code);
    int sent = 0;
    for (std::string_view character : characters) {
      if (!stillFocused()) {
        loop->post([done, sent] { done(CodeTypingResult::moved(sent)); });
        return;
      }
      if (sent > 0) pause(kBetweenCharactersMs);
      // X is spoken on the main loop; the queue waits for each half of the key to go out.
      auto onLoop = [loop, keys](char32_t c, bool down) {
        auto posted = std::make_shared<std::promise<bool>>();
        auto future = posted->get_future();
        loop->post([keys, c, posted, down] {
          auto* poster = keys ? keys() : nullptr;
          posted->set_value(poster && (down ? poster->postCharacterDown(c) : poster->postCharacterUp(c)));
        });
        return future.wait_for(kPostLimit) == std::future_status::ready && future.get();
      };
      // A character's code points follow one another at once; the last is held down a moment.
      const std::u32string points = platform::codePoints(character);
      bool wentOut = true;
      for (std::size_t i = 0; i < points.size() && wentOut; ++i) {
        if (!onLoop(points[i], true)) {
          if (i == 0) {
            loop->post([done, sent] { done(sent == 0 ? CodeTypingResult::notAllowed() : CodeTypingResult::moved(sent)); });
            return;
          }
          wentOut = false;
          break;
        }
        if (i + 1 == points.size()) pause(kKeyHoldMs);  // held down, then let go
        wentOut = onLoop(points[i], false);
      }
      ++sent;
      if (!wentOut) {
        loop->post([done, sent] { done(CodeTypingResult::moved(sent)); });
        return;
      }
    }
    loop->post([done] { done(CodeTypingResult::done()); });
  });
}

bool HotKeyReturnCatcher::start(std::function<void()> onReturn) {
  if (!catching_) {
    auto* keys = keys_ ? keys_() : nullptr;
    if (!keys || !allowed_ || !allowed_()) return false;
    auto handler = onReturn_;
    // Held down, Return fills once: its repeats are taken and do nothing.
    auto fire = [handler](bool repeat) {
      if (!repeat && *handler) (*handler)();
    };
    auto r = keys->registerHeldKey({kReturnKey, 0}, fire);
    if (!r) return false;
    returnKey_ = std::move(*r);
    if (auto e = keys->registerHeldKey({kEnterKey, 0}, fire)) enterKey_ = std::move(*e);
    catching_ = true;
  }
  *onReturn_ = std::move(onReturn);
  return true;
}

void HotKeyReturnCatcher::stop() {
  returnKey_ = {};
  enterKey_ = {};
  *onReturn_ = nullptr;
  catching_ = false;
}

}  // namespace halvo
