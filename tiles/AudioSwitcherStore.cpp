/*
 * Keeps the published device lists and defaults in step with a sound backend and switches the
 * defaults. Work goes through one queue, one job at a time: a job talks to a copy of the backend
 * and returns an answer, and the answer is what touches the store's members. With an executor the
 * job runs there and the answer is posted to the loop; otherwise both run in place. Watching,
 * change notices and switches all end in a fresh read that is published.
 */
#include "tiles/AudioSwitcherStore.hpp"

#include <algorithm>
#include <cctype>

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {
constexpr std::string_view kOpenMark = "\u2039", kCloseMark = "\u203a";

// A name inside log text: its own marks made plain, then wrapped in the marks.
std::string audioSwitcherQuoted(std::string_view name) {
  // The marks take several bytes each, so they are compared as whole substrings and other bytes
  // are copied one by one. A name a‹b› comes out as ‹a<b>›, which leaves the outer marks as the
  // only ones.
  std::string out(kOpenMark);
  for (std::size_t at = 0; at < name.size();) {
    if (name.substr(at, kOpenMark.size()) == kOpenMark) {
      out += '<';
      at += kOpenMark.size();
    } else if (name.substr(at, kCloseMark.size()) == kCloseMark) {
      out += '>';
      at += kCloseMark.size();
    } else {
      out += name[at++];
    }
  }
  out += kCloseMark;
  return out;
}
}  // namespace

// The executor is dropped when there is no loop, since its answers would have nowhere to be
// posted.
AudioSwitcherStore::AudioSwitcherStore(Backend backend, platform::RunLoop* loop, platform::Executor* offLoop)
    : backend_(std::move(backend)), loop_(loop), offLoop_(loop ? offLoop : nullptr) {}

AudioSwitcherStore::Reading AudioSwitcherStore::read(const Backend& b) {
  Reading r;
  if (b.outputs) r.outputs = b.outputs();
  if (b.inputs) r.inputs = b.inputs();
  if (b.defaultOutput) r.defaultOutput = b.defaultOutput();
  if (b.defaultInput) r.defaultInput = b.defaultInput();
  return r;
}

// A question the backend does not offer is nullopt in the reading and leaves the published value
// alone, which differs from an empty list that was really read.
void AudioSwitcherStore::publish(const Reading& r) {
  // Published values assign only what changed, so an unchanged read redraws nothing.
  if (r.outputs) outputs = *r.outputs;
  if (r.inputs) inputs = *r.inputs;
  if (r.defaultOutput) defaultOutput = *r.defaultOutput;
  if (r.defaultInput) defaultInput = *r.defaultInput;
}

void AudioSwitcherStore::enqueue(Job job, bool isRefresh) {
  // Change notices come in bursts: one refresh waiting is enough.
  if (isRefresh && std::any_of(queue_.begin(), queue_.end(), [](const auto& q) { return q.second; })) return;
  queue_.emplace_back(std::move(job), isRefresh);
  runNext();
}

void AudioSwitcherStore::runNext() {
  if (busy_ || queue_.empty()) return;
  auto job = std::move(queue_.front().first);
  queue_.pop_front();
  busy_ = true;
  if (!offLoop_) {
    // busy_ stays true through both the job and its answer, so a job queued from inside either
    // waits for its turn instead of nesting.
    job()();
    busy_ = false;
    runNext();
    return;
  }
  std::weak_ptr<int> life = life_;
  platform::RunLoop* loop = loop_;
  offLoop_->post([job = std::move(job), life, loop, this] {
    auto answer = job();
    loop->post([answer = std::move(answer), life, this] {
      // life_ ends with the store, so an answer that arrives later is dropped before it touches a
      // member.
      if (!life.lock()) return;
      busy_ = false;
      answer();
      runNext();
    });
  });
}

void AudioSwitcherStore::refresh() {
  auto backend = backend_;
  enqueue(
      [this, backend]() -> std::function<void()> {
        auto r = std::make_shared<Reading>(read(backend));
        return [this, r] { publish(*r); };
      },
      true);
}

void AudioSwitcherStore::startWatching() {
  ++watchers_;
  refresh();
  // One subscription serves all watchers; a second start while the first is held or still being
  // set up only refreshes.
  if (!backend_.listen || listener_ || listenPending_) return;
  listenPending_ = true;
  const auto generation = ++listenGeneration_;
  std::weak_ptr<int> life = life_;
  auto changed = [this, life] {
    if (life.lock()) refresh();
  };
  auto listen = backend_.listen;
  enqueue(
      [this, listen, changed, generation]() -> std::function<void()> {
        auto heard = std::make_shared<platform::Subscription>(listen(changed));
        return [this, heard, generation] {
          // A stop in the meantime has raised the generation. Start, stop, start gives 1, 2, 3:
          // the first answer carries 1 and lets its subscription go, the second carries 3 and is
          // kept.
          if (generation != listenGeneration_) return;  // dropped here, on the loop
          listenPending_ = false;
          if (watchers_ > 0) listener_ = std::move(*heard);
        };
      },
      false);
}

void AudioSwitcherStore::stopWatching() {
  watchers_ = std::max(watchers_ - 1, 0);
  if (watchers_ >= 1) return;
  listener_.reset();
  listenPending_ = false;
  // Marks a listen that is still under way as outdated, so its answer cannot install a listener
  // after the last stop.
  ++listenGeneration_;
}

// The name is looked up now, from the published list, because the device may be gone by the time a
// failure is worded; an unknown id 42 becomes "device 42".
void AudioSwitcherStore::setDefaultDevice(std::uint32_t id, bool input, std::function<void(bool)> done) {
  const auto known = device(id, input ? inputs.peek() : outputs.peek());
  std::string name = "device ";
  if (known) name = known->name;
  else name += std::to_string(id);
  auto backend = backend_;
  enqueue(
      [this, backend, id, input, name, done = std::move(done)]() -> std::function<void()> {
        const auto& set = input ? backend.setInput : backend.setOutput;
        // Asked even when it is the default already: the server's answer is the truth.
        const int status = set ? set(id) : kUnsupported;
        // Read back after the attempt, whatever its status, so the published default is what the
        // backend reports and not what was asked for.
        auto r = std::make_shared<Reading>(read(backend));
        return [this, r, id, input, name, status, done] {
          publish(*r);
          const auto now = input ? defaultInput.peek() : defaultOutput.peek();
          std::string why;
          // Success takes both a zero status and a default that reads back as id. A zero status
          // with another default is a failure too, and the reason names the device that was kept.
          if (status != 0) {
            why = "CoreAudio status ";
            why += std::to_string(status);
          } else if (now == id) {
            failure = std::nullopt;
            if (done) done(true);
            return;
          } else {
            why = "CoreAudio accepted it but kept ";
            why += std::to_string(now);
          }
          auto f = switchFailure(name, input, why);
          platform::Log::line(f.logLine());
          failure = f;
          failures = failures.peek() + 1;
          if (done) done(false);
        };
      },
      false);
}

// The log wording carries the name in marks, while the sentence for people carries it bare.
SurfaceFailure AudioSwitcherStore::switchFailure(const std::string& name, bool input, const std::string& why) {
  const std::string target = input ? "the microphone" : "the output";
  SurfaceFailure f;
  f.area = "Sound";
  f.what = "switching ";
  f.what += target;
  f.what += " to ";
  f.what += audioSwitcherQuoted(name);
  f.what += " failed";
  f.why = why;
  f.sentence = "The Mac didn't switch ";
  f.sentence += target;
  f.sentence += " to ";
  f.sentence += name;
  f.sentence += ".";
  return f;
}

std::string AudioSwitcherStore::symbolName(const std::string& name) {
  std::string lower = name;
  lower = platform::asciiLowered(lower);
  for (const char* word : {"airpod", "headphone", "buds", "beats"})
    if (lower.find(word) != std::string::npos) return "headphones";
  return "speaker";
}

// Steps through the list and wraps: with ids 5, 8 and 9, after 9 comes 5. An id not in the list
// gives the first device, and fewer than two devices give nothing to step to.
std::optional<AudioSwitcherStore::AudioDevice> AudioSwitcherStore::nextDevice(std::uint32_t after,
                                                                              const std::vector<AudioDevice>& list) {
  if (list.size() < 2) return std::nullopt;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].id == after) return list[(i + 1) % list.size()];
  return list.front();
}

std::optional<AudioSwitcherStore::AudioDevice> AudioSwitcherStore::device(std::uint32_t id,
                                                                          const std::vector<AudioDevice>& list) {
  for (const auto& d : list)
    if (d.id == id) return d;
  return std::nullopt;
}

// Matches anywhere in the name once ASCII letters are lowered, so "My AirPods" is found through
// "airpod".
std::string_view audioDeviceSymbol(std::string_view name) {
  std::string lower(name);
  lower = platform::asciiLowered(lower);
  for (std::string_view word : {"airpod", "headphone", "buds", "beats"})
    if (lower.find(word) != std::string::npos) return "headphones";
  return "speaker";
}

}  // namespace halvo
