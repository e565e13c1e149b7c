/*
 * Merges battery levels from a system report, a BLE reader and a receiver reader into one
 * published list, and posts an activity when a device connects or its level falls to the low
 * threshold. refresh prompts the readers and fetches a report, whose devices are kept in scanned_;
 * merge then rebuilds the list from scanned_ and the readers' current readings, so a reader's
 * update can merge again without a new report. Each merge also feeds the remembered levels, loaded
 * in the constructor and saved from merge or stop. Callbacks reach the manager through the weak
 * side of life_, and generation_ turns away reports begun before a stop.
 */
#include "devices/DeviceBatteryManager.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <map>
#include <set>

#include "devices/BLEBatteryReader.hpp"
#include "devices/BluetoothCentral.hpp"
#include "devices/ReceiverHIDReader.hpp"
#include "platform/Process.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

using Device = DeviceBatteryManager::Device;
using Kind = DeviceBatteryManager::Kind;

constexpr const char* kProfiler = "/usr/sbin/system_profiler";
constexpr auto kProfilerLimit = std::chrono::seconds(30);
// stop ends activities by these same two ids, so posting and ending must go on sharing them.
constexpr const char* kConnectID = "device.connect";
constexpr const char* kLowID = "device.low";
constexpr int kConnectPriority = 88, kLowPriority = 91;

// The name as the seen set and the name keys compare it.
std::string lowerName(std::string_view s) { return BLEBatteryReader::foldedName(s); }
// Spaces around the name do not count, so "Mouse " and "Mouse" share one key.
std::string nameKey(std::string_view s) { return lowerName(platform::trimmed(s)); }

// A level outside 0…100 (a BLE byte of 255, a report's "-5") is no level at all.
std::optional<int> percent(std::optional<std::int64_t> level) {
  if (!level || *level < 0 || *level > 100) return std::nullopt;
  return static_cast<int>(*level);
}

}  // namespace

// One number for the whole device: left 80 and right 35 give 35. The case is used only when
// neither side has a level, so a nearly empty case does not make the device low while a side still
// reports.
std::optional<int> Device::level() const {
  if (single) return single;
  if (left && right) return std::min(*left, *right);
  if (left) return left;
  if (right) return right;
  return caseLevel;
}

// ---- records

std::string_view DeviceBatteryManager::rawValue(Kind kind) {
  // rememberDevices stores these words with each sighting, so changing one would no longer match
  // what was saved earlier.
  switch (kind) {
    case Kind::airpods: return "airpods";
    case Kind::headphones: return "headphones";
    case Kind::mouse: return "mouse";
    case Kind::keyboard: return "keyboard";
    case Kind::trackpad: return "trackpad";
    case Kind::generic: return "generic";
  }
  return "generic";
}

// The name is tested first, so "My AirPods Pro" is airpods whether the minor type says headphones
// or is missing. Otherwise the minor type decides, and an unknown one gives generic.
Kind DeviceBatteryManager::classify(std::string_view name, std::optional<std::string_view> minorType) {
  if (lowerName(name).find("airpod") != std::string::npos) return Kind::airpods;
  if (!minorType) return Kind::generic;
  const auto minor = lowerName(*minorType);
  if (minor == "headphones" || minor == "headset") return Kind::headphones;
  if (minor == "mouse") return Kind::mouse;
  if (minor == "keyboard") return Kind::keyboard;
  if (minor == "trackpad") return Kind::trackpad;
  return Kind::generic;
}

std::string DeviceBatteryManager::symbolFor(std::string_view name, Kind kind) {
  switch (kind) {
    case Kind::airpods: {
      // "max" is looked for before "pro", so a name holding both gets airpodsmax. The name matters
      // only for this kind; the others have one fixed symbol each.
      const auto lower = lowerName(name);
      if (lower.find("max") != std::string::npos) return "airpodsmax";
      if (lower.find("pro") != std::string::npos) return "airpodspro";
      return "airpods";
    }
    case Kind::headphones: return "headphones";
    case Kind::mouse: return "computermouse.fill";
    case Kind::keyboard: return "keyboard.fill";
    case Kind::trackpad: return "rectangle.fill";
    case Kind::generic: break;
  }
  return "dot.radiowaves.left.and.right";
}

// Keeps the hex digits in upper case and drops all else, so "a4-c1:38" and "A4C138" compare equal.
// The length is not checked, and text that is no address still yields its hex letters: "Headset"
// gives "EADE".
std::string DeviceBatteryManager::hexAddress(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const char up = static_cast<char>(std::toupper(c));
      if ((up >= '0' && up <= '9') || (up >= 'A' && up <= 'F')) out.push_back(up);
      ++i;
      continue;
    }
    // Full-width digits U+FF10–FF19 and letters U+FF21–FF26 (U+FF41–FF46 in lower case):
    // EF BC 90–99, EF BC A1–A6, EF BD 81–86.
    if (c == 0xEF && i + 2 < text.size()) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]), b2 = static_cast<unsigned char>(text[i + 2]);
      // These are copied as their three bytes and stay full-width in the result; they are not
      // turned into ASCII digits.
      if (b1 == 0xBC && ((b2 >= 0x90 && b2 <= 0x99) || (b2 >= 0xA1 && b2 <= 0xA6))) out.append(text.substr(i, 3));
      if (b1 == 0xBD && b2 >= 0x81 && b2 <= 0x86) {
        // Only the case is folded: EF BD 81, a full-width "a", becomes EF BC A1, a full-width "A".
        out.push_back('\xEF');
        out.push_back('\xBC');
        out.push_back(static_cast<char>(b2 - 0x81 + 0xA1));
      }
    }
    // The lead byte tells how long the UTF-8 character is, so its continuation bytes are not read
    // as characters of their own. A stray continuation byte moves on by one. A character cut off
    // at the end may push i past the size, which the loop's test allows for.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    i += len;
  }
  return out;
}

// "85%", "85 %" and "+85" all read as 85. "-5" reads as -5, since the range is the caller's
// concern, and merge drops it later.
std::optional<std::int64_t> DeviceBatteryManager::levelFromText(std::string_view text) {
  std::string s;
  for (char c : text)
    if (c != '%') s.push_back(c);
  // Spaces of every width and tabs, never line breaks.
  std::string_view t = platform::trimmedOfSpaces(s);
  // from_chars takes a minus but no plus, so the plus is removed by hand. Without the check that
  // follows, "+-5" would pass as -5.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t.front() == '-') return std::nullopt;  // one sign at most
  }
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // A number too large for 64 bits shows in ec, and leftover text, such as the ".5" of "85.5",
  // shows in end. Neither is cut down to a partial number.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// Expects the SPBluetoothDataType array, whose first object holds a device_connected array of
// objects that map a device name to its properties. A misfit in that outer shape gives an empty
// list, while a single device with odd properties is only skipped.
std::vector<Device> DeviceBatteryManager::parseSystemReport(std::string_view json) {
  std::vector<Device> out;
  // The last argument turns exceptions off. Text that does not parse then gives a discarded value,
  // which fails the object check below.
  const auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (!doc.is_object()) return out;
  auto bt = doc.find("SPBluetoothDataType");
  if (bt == doc.end() || !bt->is_array() || bt->empty() || !(*bt)[0].is_object()) return out;
  for (const auto& item : *bt)
    if (!item.is_object()) return out;
  // Only the first item is read; the others merely had to be objects.
  const auto& first = (*bt)[0];
  auto connected = first.find("device_connected");
  if (connected == first.end() || !connected->is_array()) return out;
  for (const auto& item : *connected)
    if (!item.is_object()) return out;
  auto level = [](const nlohmann::json& props, const char* key) -> std::optional<int> {
    auto v = props.find(key);
    // Levels are expected as text, so a bare JSON number counts as missing.
    if (v == props.end() || !v->is_string()) return std::nullopt;
    const auto read = levelFromText(v->get_ref<const std::string&>());
    if (!read) return std::nullopt;
    // Past int's range is past 0…100 too: the merge drops it all the same.
    return static_cast<int>(std::clamp<std::int64_t>(*read, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  };
  for (const auto& group : *connected)
    for (const auto& [rawName, props] : group.items()) {
      if (!props.is_object()) continue;
      Device d;
      d.left = level(props, "device_batteryLevelLeft");
      d.right = level(props, "device_batteryLevelRight");
      d.caseLevel = level(props, "device_batteryLevelCase");
      d.single = level(props, "device_batteryLevelMain");
      d.name = platform::trimmed(rawName);
      std::optional<std::string> minor;
      if (auto m = props.find("device_minorType"); m != props.end() && m->is_string()) minor = m->get<std::string>();
      d.kind = classify(d.name, minor ? std::optional<std::string_view>(*minor) : std::nullopt);
      // A text address wins even if no hex digit is left in it. The name's hex form is used only
      // when the key is missing or not text.
      if (auto a = props.find("device_address"); a != props.end() && a->is_string())
        d.address = hexAddress(a->get_ref<const std::string&>());
      else
        d.address = hexAddress(d.name);
      d.symbol = symbolFor(d.name, d.kind);
      out.push_back(std::move(d));
    }
  return out;
}

// Blocks until the tool ends or its time limit passes, which is why refresh moves it to the
// background when it can. A run that fails or times out gives an empty list.
std::vector<Device> DeviceBatteryManager::systemProfilerDevices() {
  platform::ProcessOptions o;
  o.executable = kProfiler;
  o.arguments = {"SPBluetoothDataType", "-json"};
  o.timeLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kProfilerLimit);
  auto ran = platform::runProcess(o);
  if (!ran || ran->timedOut) return {};
  const auto& bytes = ran->standardOutput;
  return parseSystemReport(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// ---- the model

DeviceBatteryManager::DeviceBatteryManager() : DeviceBatteryManager(Sources{}) {}

// The parameter has been moved from by the time receiver_ is set up, so the member sources_ is
// read instead and has to stay declared before receiver_. life_ holds this manager's address, and
// callbacks that hold it weakly can tell whether the manager still exists.
DeviceBatteryManager::DeviceBatteryManager(Sources sources)
    : sources_(std::move(sources)),
      ble_(BLEBatteryReader::make()),
      receiver_(sources_.receiver ? sources_.receiver : std::make_shared<ReceiverHIDReader>()),
      life_(std::make_shared<DeviceBatteryManager*>(this)) {
  if (!sources_.systemReport) sources_.systemReport = [] { return systemProfilerDevices(); };
  if (sources_.memory) {
    remembered = sources_.memory->load(now());
    // savedMemory_ mirrors what was last loaded or written, while remembered may run ahead of it
    // between saves.
    savedMemory_ = remembered.peek();
  }
}

DeviceMemory::Date DeviceBatteryManager::now() const {
  if (sources_.now) return sources_.now();
  return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

void DeviceBatteryManager::saveRemembered() {
  if (!sources_.memory) return;
  auto written = sources_.memory->save(remembered.peek(), now());
  if (!written) return;  // the next check tries again
  savedMemory_ = *written;
  // save may hand back a list that differs from the one it was given. Taking it over keeps the
  // published memory equal to the stored one.
  if (*written != remembered.peek()) remembered = *written;
}

void DeviceBatteryManager::rememberDevices(const std::vector<Device>& list) {
  std::vector<DeviceMemory::Sighting> sightings;
  for (const auto& d : list) {
    const auto level = d.level();
    if (!level) continue;
    // Twelve hex digits make a full 48-bit address and serve as the id. Anything shorter may come
    // from a name, as "Mouse" gives "E", and would mix up different devices, so the id becomes
    // "name:mouse" instead.
    const bool hexID = d.address.size() == 12 && std::all_of(d.address.begin(), d.address.end(), [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                       });
    sightings.push_back({hexID ? d.address : "name:" + nameKey(d.name), d.name, *level, std::string(rawValue(d.kind))});
  }
  // A merge that sees no levels leaves the memory as it is instead of emptying it.
  if (sightings.empty()) return;
  auto next = DeviceMemory::remember(sightings, remembered.peek(), now());
  if (next != remembered.peek()) remembered = next;
  if (DeviceMemory::needsSave(savedMemory_, next)) saveRemembered();
}

DeviceBatteryManager::~DeviceBatteryManager() {
  // Goes first, so a callback that comes during the rest of the teardown fails its lock.
  life_.reset();
  refreshTimer_.cancel();
  for (auto& d : delayed_) d.cancel();
  if (ble_) ble_->onUpdate = nullptr;
  // The receiver reader may have come from the sources and outlive this manager, so its handler
  // has to be taken off.
  if (receiver_) receiver_->onUpdate = nullptr;
}

void DeviceBatteryManager::start() {
  if (started_) return;
  started_ = true;
  // Without a source for the answer it counts as not asked, so Bluetooth then waits for
  // surfaceShown.
  const auto answer = sources_.bluetoothAnswer ? sources_.bluetoothAnswer() : BluetoothAnswer::notAsked;
  // Nothing may ask for Bluetooth at launch: not asked yet waits for a screen.
  if (answer == BluetoothAnswer::allowed || (answer == BluetoothAnswer::notAsked && surfaceAsked_)) startBluetoothWatch();
  if (sources_.startReceiverReader) {
    sources_.startReceiverReader();
  } else {
    auto weak = this->weak();
    receiver_->onUpdate = [weak] {
      if (auto self = weak.lock()) (*self)->merge(false);
    };
    receiver_->start();
  }
  if (sources_.loop) {
    auto weak = this->weak();
    refreshTimer_ = sources_.loop->every(refreshInterval, refreshTolerance, [weak] {
      if (auto self = weak.lock()) (*self)->refresh(false);
    });
  }
  refresh(false);
}

void DeviceBatteryManager::startBluetoothWatch() {
  // Set before anything else because refresh reads it to decide on the report and surfaceShown to
  // avoid a second start. It holds even when no central can be made, so the report still runs
  // then.
  bluetoothRunning_ = true;
  if (sources_.startBluetoothReaders) {
    sources_.startBluetoothReaders();
    return;
  }
  auto weak = this->weak();
  ble_->onUpdate = [weak] {
    if (auto self = weak.lock()) (*self)->merge(false);
  };
  if (!ble_->hasCentral() && sources_.makeCentral) {
    auto central = sources_.makeCentral();
    if (!central) return;
    // The connect watch: every accessory's link, not only the battery ones.
    central->onLinkChange = [weak](const std::string& address, bool connected) {
      auto self = weak.lock();
      if (!self) return;
      if (connected)
        (*self)->deviceConnected(address);
      else
        (*self)->deviceDisconnected();
    };
    ble_->setCentral(std::move(central));
  }
}

void DeviceBatteryManager::surfaceShown() {
  // Recorded even before start, so that a later start takes "not asked" as a go. stop leaves it
  // set.
  surfaceAsked_ = true;
  if (!started_ || bluetoothRunning_) return;
  const auto answer = sources_.bluetoothAnswer ? sources_.bluetoothAnswer() : BluetoothAnswer::notAsked;
  // Unlike in start, not having been asked is no obstacle here, because a screen is now showing.
  if (answer == BluetoothAnswer::refused) return;
  startBluetoothWatch();
  refresh(false);
}

void DeviceBatteryManager::refresh(bool afterConnect) {
  ble_->scan();
  receiver_->poll();
  // A source that starts the Bluetooth readers itself also turns the report off, leaving the list
  // to the readers' levels.
  const bool runReport = bluetoothRunning_ && !sources_.startBluetoothReaders;
  auto weak = this->weak();
  // A report that lands after a stop (or a stop and a new start) belongs to no run.
  auto land = [weak, afterConnect, generation = generation_](std::vector<Device> list) {
    auto self = weak.lock();
    if (!self || (*self)->generation_ != generation) return;
    (*self)->scanned_ = std::move(list);
    (*self)->merge(afterConnect);
  };
  if (!runReport) {
    // An empty report still lands, so the readers are merged and devices from an earlier report go
    // away.
    land({});
    return;
  }
  if (sources_.readReport) {
    sources_.readReport(land);
    return;
  }
  // Without a background or a loop the report runs right here and blocks the caller until it is
  // done.
  if (!sources_.background || !sources_.loop) {
    land(sources_.systemReport());
    return;
  }
  // The job gets copies and never touches the manager, which may be gone before the report ends.
  // land looks for it only once back on the loop.
  auto report = sources_.systemReport;
  platform::RunLoop* loop = sources_.loop;
  sources_.background->post([report, loop, land] {
    auto list = report();
    loop->post([land, list = std::move(list)]() mutable { land(std::move(list)); });
  });
}

void DeviceBatteryManager::deviceConnected(const std::string& address) {
  // Waits for the merge that follows a connect, which finds the device by this address. A second
  // connect before then replaces the first.
  pendingFlashAddress_ = hexAddress(address);
  if (!sources_.loop) return;
  auto weak = this->weak();
  std::erase_if(delayed_, [](const platform::WorkItem& w) { return !w.isPending(); });
  delayed_.push_back(sources_.loop->after(afterConnectDelay, [weak] {
    if (auto self = weak.lock()) (*self)->refresh(true);
  }));
}

void DeviceBatteryManager::deviceDisconnected() {
  if (!sources_.loop) return;
  auto weak = this->weak();
  std::erase_if(delayed_, [](const platform::WorkItem& w) { return !w.isPending(); });
  // A plain refresh: a lost link posts no activity and leaves a waiting connect address alone.
  delayed_.push_back(sources_.loop->after(afterDisconnectDelay, [weak] {
    if (auto self = weak.lock()) (*self)->refresh(false);
  }));
}

// Sources are added in order of rank, the report, then the BLE reader, then the receiver, and
// entries with the same name are folded afterwards. afterConnect makes the list be published even
// if nothing changed and lets the connect activity go out.
void DeviceBatteryManager::merge(bool afterConnect) {
  std::vector<Device> list;
  std::set<std::string> seen;
  // Works on a copy, because scanned_ has to keep the report for the next merge that a reader's
  // update starts.
  for (Device d : scanned_) {
    seen.insert(lowerName(d.name));
    d.left = percent(d.left);
    d.right = percent(d.right);
    d.caseLevel = percent(d.caseLevel);
    d.single = percent(d.single);
    // A device the report gives a level keeps its record; one without borrows the LE
    // reader's level of the same name, or is left out.
    if (d.left || d.right || d.caseLevel || d.single) {
      list.push_back(std::move(d));
      continue;
    }
    if (auto l = percent(ble_->level(d.name))) {
      d.single = *l;
      d.charge = ChargeState::unknown;
      list.push_back(std::move(d));
    }
  }
  // A device only a reader knows is addressed by its name's hex form, as the report
  // addresses one it gives no address.
  for (const auto& [id, reading] : ble_->readings()) {
    // insert fails for a name already taken, so the report's entry stands before the BLE reader's,
    // and that one before the receiver's.
    if (!seen.insert(lowerName(reading.name)).second) continue;
    Device d;
    d.address = hexAddress(reading.name);
    d.name = reading.name;
    d.single = percent(reading.level);
    list.push_back(std::move(d));
  }
  for (const auto& reading : receiver_->readings()) {
    if (!seen.insert(lowerName(reading.name)).second) continue;
    Device d;
    d.address = hexAddress(reading.name);
    d.name = reading.name;
    d.kind = reading.kind;
    d.symbol = symbolFor(reading.name, reading.kind);
    d.single = percent(reading.level);
    list.push_back(std::move(d));
  }
  // A charge state the receiver knows wins for any entry of that name, whichever source it came
  // from; unknown changes nothing.
  for (auto& d : list)
    if (auto c = receiver_->charge(d.name); c != ChargeState::unknown) d.charge = c;

  // One device per name key: the first stays and the later ones fill in what it lacks.
  std::vector<Device> merged;
  // The report's devices are added without a look at seen, so one name can occur twice up to here.
  // Positions are kept instead of pointers, since merged may move its elements as it grows.
  std::map<std::string, std::size_t> at;
  for (auto& d : list) {
    const auto key = nameKey(d.name);
    auto it = at.find(key);
    if (it == at.end()) {
      at.emplace(key, merged.size());
      merged.push_back(std::move(d));
      continue;
    }
    // Gaps are filled field by field: a first entry with only left 80 and a second with only right
    // 70 become one device with both. A value already there is never overwritten, and the address
    // stays the first one's.
    Device& kept = merged[it->second];
    if (kept.kind == Kind::generic) kept.kind = d.kind;
    if (!kept.left) kept.left = d.left;
    if (!kept.right) kept.right = d.right;
    if (!kept.caseLevel) kept.caseLevel = d.caseLevel;
    if (!kept.single) kept.single = d.single;
    if (kept.charge == ChargeState::unknown) kept.charge = d.charge;
  }
  // A fixed order by name keeps a mere change in the sources' order from looking like a new list.
  std::stable_sort(merged.begin(), merged.end(), [](const Device& a, const Device& b) { return a.name < b.name; });
  // Outside the change test below, so a sighting is remembered even when the list stays the same.
  rememberDevices(merged);

  if (merged != devices.get() || afterConnect) {
    // Taken by value, because the assignment below replaces the list that the crossings are
    // measured against.
    const auto old = devices.get();
    devices = merged;
    for (const auto& d : merged) {
      const auto level = d.level();
      if (!level) continue;
      // The same address and the same name: addresses made from names are often shared
      // ("Mouse" and "MX Keys" are both "E"), and another device's level is no crossing.
      const auto key = nameKey(d.name);
      auto before = std::find_if(old.begin(), old.end(),
                                 [&](const Device& o) { return o.address == d.address && nameKey(o.name) == key; });
      // A device that was not listed before has no earlier level to fall from, so turning up low
      // posts nothing.
      if (before == old.end()) continue;
      const auto was = before->level();
      // Only the step across the threshold posts. If it were 20, going from 21 to 20 would post
      // and going on to 19 would not.
      if (*level <= lowThreshold && was && *was > lowThreshold && sources_.post)
        sources_.post(Activity{kLowID, kLowPriority, d, Activity::Event::low});
    }
  }
  if (afterConnect && pendingFlashAddress_) {
    const auto& current = devices.get();
    auto hit = std::find_if(current.begin(), current.end(), [&](const Device& d) { return d.address == *pendingFlashAddress_; });
    if (hit != current.end() && sources_.post) sources_.post(Activity{kConnectID, kConnectPriority, *hit, Activity::Event::connected});
    // Cleared even when no device matched, so a later connect refresh does not announce an old
    // address.
    pendingFlashAddress_.reset();
  }
}

void DeviceBatteryManager::stop() {
  // A report still under way carries the old number, so it is dropped even if start runs again
  // before it lands.
  ++generation_;
  bluetoothRunning_ = false;
  if (auto* central = ble_->central()) central->onLinkChange = nullptr;
  ble_->stop();
  receiver_->stop();
  refreshTimer_.cancel();
  for (auto& d : delayed_) d.cancel();
  delayed_.clear();
  started_ = false;
  // Both are ended whether or not one was posted.
  if (sources_.end) {
    sources_.end(kConnectID);
    sources_.end(kLowID);
  }
  // Any difference is enough here, whereas after a merge needsSave decides, so changes it passed
  // over are written now.
  if (remembered.peek() != savedMemory_) saveRemembered();
  // With the list empty, the first merge after a new start has no earlier levels, so a drop that
  // happened in between posts no low activity.
  devices = std::vector<Device>{};
  // Otherwise a reader's update after a new start could bring back the old report's devices before
  // a fresh report lands.
  scanned_.clear();
}

}  // namespace halvo
