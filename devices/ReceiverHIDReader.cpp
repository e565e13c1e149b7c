/*
 * Turns a receiver's input reports into per-slot tables of level, charge, kind and name, and finds
 * that receiver among the hidraw nodes. `poll` asks every slot where its battery feature sits, and
 * `handle` drives the rest: each reply is stored and may send the next request, so nothing blocks
 * waiting. Feature indices are learned per slot, and later replies count only if they match them.
 * The link and timer callbacks hold `life_` weakly, so one that fires after the reader is
 * destroyed does nothing.
 */
#include "devices/ReceiverHIDReader.hpp"
#include "platform/UnicodeText.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace halvo {

namespace {

constexpr std::size_t kLongReport = 20;  // bytes, report ID included
constexpr std::uint8_t kLongID = 0x11;
constexpr std::uint8_t kErrorFeature = 0x8F;
constexpr std::uint8_t kSlots[] = {1, 2, 3, 4, 5, 6, 255};

std::string latin1ToUtf8(const std::string& bytes) {
  std::string out;
  // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and pass
  // the ASCII test.
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Two bytes cover everything up to 0xFF. For é, 0xE9, the top two bits give 0xC3 and the low
      // six give 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

ReceiverHIDReader::Kind kindOfType(std::uint8_t type) {
  using K = ReceiverHIDReader::Kind;
  switch (type) {
    case 0: return K::keyboard;
    case 3: return K::mouse;
    case 4:
    case 5: return K::trackpad;
    case 8: return K::headphones;
    default: return K::generic;
  }
}

ReceiverHIDReader::ChargeState chargeOf(std::uint8_t status) {
  using C = ReceiverHIDReader::ChargeState;
  switch (status) {
    case 0: return C::discharging;
    case 1:
    case 2:
    case 4: return C::charging;
    case 3: return C::full;
    default: return C::unknown;
  }
}

}  // namespace

ReceiverHIDReader::ReceiverHIDReader(HidReceiverOpener opener, platform::RunLoop* loop)
    : opener_(std::move(opener)), loop_(loop), life_(std::make_shared<ReceiverHIDReader*>(this)) {}

ReceiverHIDReader::~ReceiverHIDReader() { stop(); }

void ReceiverHIDReader::start() {
  // A second start while open changes nothing; after a failed open, start can be tried again.
  if (link_ || !opener_) return;
  std::weak_ptr<ReceiverHIDReader*> weak = life_;
  link_ = opener_([weak](const HidReport& report) {
    if (auto self = weak.lock()) (*self)->handle(report);
  });
  if (!link_) return;
  if (loop_)
    refreshTimer_ = loop_->every(pollInterval, pollTolerance, [weak] {
      if (auto self = weak.lock()) (*self)->poll();
    });
  // The first round goes out at once rather than after the 30 s interval.
  poll();
}

void ReceiverHIDReader::stop() {
  refreshTimer_.cancel();
  link_.reset();
  // Feature indices belong to one session, so they go with the link and are looked up afresh after
  // the next start. `onUpdate` is not called here.
  batteryFeature_.clear();
  nameFeature_.clear();
  names_.clear();
  nameLength_.clear();
  kinds_.clear();
  levels_.clear();
  charges_.clear();
}

void ReceiverHIDReader::sendRequest(std::uint8_t index, std::uint8_t feature, std::uint8_t function, std::vector<std::uint8_t> params) {
  if (!link_) return;
  HidReport r(kLongReport, 0);
  r[0] = kLongID;
  r[1] = index;
  r[2] = feature;
  r[3] = function;
  // Four header bytes leave room for 16 parameters; further ones are dropped and unused bytes stay
  // zero.
  for (std::size_t i = 0; i < params.size() && 4 + i < r.size(); ++i) r[4 + i] = params[i];
  link_->send(r);
}

void ReceiverHIDReader::poll() {
  if (!link_) return;
  // Feature index 0 is the HID++ root, which maps a feature ID, here 0x1004 with the high byte
  // first, to the index this device uses for it.
  for (auto slot : kSlots) sendRequest(slot, 0x00, 0x0D, {0x10, 0x04});
}

void ReceiverHIDReader::handle(const HidReport& r) {
  const std::size_t count = r.size();
  // Report ID, slot, feature and function must all be there; the payload starts at byte 4 and is
  // checked separately below.
  if (count < 4) return;
  const int index = r[1];
  const std::uint8_t feature = r[2], function = r[3];
  auto updated = [this] {
    if (onUpdate) onUpdate();
  };
  if (feature == 0) {
    // An index of 0 in the answer means the device lacks the feature, so the exchange for it ends
    // here.
    if (count == 4 || r[4] == 0) return;
    const std::uint8_t found = r[4];
    // Both lookups go to feature 0, so the function byte tells their answers apart: 0x0E for the
    // name feature, 0x0D for the battery.
    if (function == 0x0E) {
      nameFeature_[index] = found;
      sendRequest(static_cast<std::uint8_t>(index), found, 0x2C);
      sendRequest(static_cast<std::uint8_t>(index), found, 0x0C);
    } else if (function == 0x0D) {
      batteryFeature_[index] = found;
      sendRequest(static_cast<std::uint8_t>(index), found, 0x1D);
      // Once the slot has an entry in `names_`, later polls ask only for the battery.
      if (!names_.count(index)) sendRequest(static_cast<std::uint8_t>(index), 0x00, 0x0E, {0x00, 0x05});
    }
    return;
  }
  if (feature == kErrorFeature) {
    // Dropping the level takes the slot out of `readings`. The update fires only if there was a
    // level, so repeated errors from an empty slot stay quiet.
    if (levels_.erase(index)) updated();
    return;
  }
  if (auto b = batteryFeature_.find(index); b != batteryFeature_.end() && b->second == feature && function == 0x1D && count > 4) {
    const int level = r[4];
    // The charge status is byte 6, so a reply of five or six bytes still gives a level, with the
    // charge unknown.
    const ChargeState state = count < 7 ? ChargeState::unknown : chargeOf(r[6]);
    auto l = levels_.find(index);
    auto c = charges_.find(index);
    // An unchanged answer stops here, so routine polling does not trigger updates.
    if (l != levels_.end() && l->second == level && c != charges_.end() && c->second == state) return;
    levels_[index] = level;
    charges_[index] = state;
    updated();
    return;
  }
  auto n = nameFeature_.find(index);
  if (n == nameFeature_.end() || n->second != feature || count == 4) return;
  if (function == 0x0C) {
    nameLength_[index] = r[4];
    // The length reply starts the name over; the pieces are then requested from offset 0 and
    // appended.
    names_[index].clear();
    sendRequest(static_cast<std::uint8_t>(index), feature, 0x1C, {0x00});
  } else if (function == 0x2C) {
    kinds_[index] = kindOfType(r[4]);
  } else if (function == 0x1C) {
    // A piece ends at the first zero byte or at the end of the report, so a 20-byte report carries
    // up to 16 characters.
    auto zero = std::find(r.begin() + 4, r.end(), 0);
    std::string& name = names_[index];
    name.append(r.begin() + 4, zero);  // one Latin-1 character per byte
    const auto length = nameLength_.find(index);
    const std::size_t wanted = length == nameLength_.end() ? name.size() : static_cast<std::size_t>(length->second);
    // For a 20-character name the first piece gives 16 bytes and no zero, and 16 < 20 asks again
    // from offset 16. The next piece brings four more and ends the name. Without a known length,
    // one piece is taken as the whole.
    if (zero == r.end() && name.size() < wanted) {
      sendRequest(static_cast<std::uint8_t>(index), feature, 0x1C, {static_cast<std::uint8_t>(std::min<std::size_t>(name.size(), 255))});
      return;
    }
    // Only the complete name is halved, since a repeat may span several pieces.
    name = undoubled(name);
    updated();
  }
}

std::string ReceiverHIDReader::undoubled(const std::string& name) {
  const std::size_t half = name.size() / 2;
  // "K20K20" has six bytes and equal halves of three, so "K20" is returned. Odd lengths and names
  // under four bytes stay as they are, so "AA" is kept.
  if (name.size() >= 4 && name.size() % 2 == 0 && name.compare(0, half, name, half, half) == 0) return name.substr(0, half);
  return name;
}

std::vector<ReceiverHIDReader::Reading> ReceiverHIDReader::readings() const {
  std::vector<Reading> out;
  // The levels decide who is listed: a slot with a name but no level is left out, and a level with
  // no name yet shows as "Device".
  for (const auto& [index, level] : levels_) {
    Reading r;
    auto n = names_.find(index);
    // Latin-1 holds white space past ASCII: a no-break space (0xA0) and a next line (0x85).
    r.name = n == names_.end() ? std::string() : std::string(platform::trimmed(latin1ToUtf8(n->second)));
    if (r.name.empty()) r.name = "Device";
    auto k = kinds_.find(index);
    r.kind = k == kinds_.end() ? Kind::generic : k->second;
    r.level = level;
    auto c = charges_.find(index);
    r.charge = c == charges_.end() ? ChargeState::unknown : c->second;
    out.push_back(std::move(r));
  }
  return out;
}

ReceiverHIDReader::ChargeState ReceiverHIDReader::charge(std::string_view named) const {
  // Names are Latin-1, so the case is lowered past ASCII ("Clavier É" is "clavier é").
  const auto wanted = platform::lowercased(named);
  // The first match in slot order answers, even when its charge is unknown.
  for (const auto& [index, name] : names_)
    if (platform::lowercased(latin1ToUtf8(name)) == wanted) {
      auto c = charges_.find(index);
      return c == charges_.end() ? ChargeState::unknown : c->second;
    }
  return ChargeState::unknown;
}

// ---- hidraw

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first usage page item of a report descriptor.
std::optional<std::uint16_t> primaryUsagePage(const std::string& d) {
  std::size_t i = 0;
  while (i < d.size()) {
    const auto prefix = static_cast<unsigned char>(d[i]);
    if (prefix == 0xFE) return std::nullopt;  // long items: not in these descriptors
    // In a short item the low two bits of the prefix give the data size, with 3 meaning four
    // bytes, and the other six give the kind of item. The bytes 06 00 FF are a usage page item
    // with two data bytes, low byte first: 0xFF00.
    std::size_t size = prefix & 0x3;
    if (size == 3) size = 4;
    if ((prefix & 0xFC) == 0x04) {
      std::uint32_t v = 0;
      // The second bound keeps a descriptor cut off inside an item from being read past its end.
      for (std::size_t b = 0; b < size && i + 1 + b < d.size(); ++b) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(d[i + 1 + b])) << (8 * b);
      return static_cast<std::uint16_t>(v);
    }
    i += 1 + size;
  }
  return std::nullopt;
}

// Owns the descriptor from construction on and closes it when destroyed.
class HidrawLink final : public HidReceiverLink {
 public:
  HidrawLink(int fd, platform::RunLoop& loop, std::function<void(const HidReport&)> onReport) : fd_(fd) {
    watch_ = loop.watch(fd_, EPOLLIN, [this, onReport = std::move(onReport)](unsigned) {
      std::uint8_t buffer[64];
      // Reads until nothing is left, one report per read. This relies on the descriptor being
      // non-blocking: otherwise the last read would stall the loop.
      for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        onReport(HidReport(buffer, buffer + n));
      }
    });
  }
  ~HidrawLink() override {
    // The watch goes before the close, so the loop never watches a closed descriptor number that
    // the system may hand out again.
    watch_ = {};
    ::close(fd_);
  }
  // A failed write is ignored; the battery lookup goes out again with the next poll.
  void send(const std::vector<std::uint8_t>& report) override { (void)!::write(fd_, report.data(), report.size()); }

 private:
  int fd_;
  platform::FdWatch watch_;
};

}  // namespace

HidReceiverOpener hidrawReceiverOpener(platform::RunLoop& loop) {
  // The loop is held by reference, so it must outlive this opener and the links it makes.
  return [&loop](std::function<void(const HidReport&)> onReport) -> std::unique_ptr<HidReceiverLink> {
    std::error_code ec;
    const std::filesystem::path classDir("/sys/class/hidraw");
    // With the error code overload a missing directory gives an empty range instead of an
    // exception, and the result is nullptr.
    for (const auto& entry : std::filesystem::directory_iterator(classDir, ec)) {
      const auto device = entry.path() / "device";
      std::istringstream uevent(slurp(device / "uevent"));
      bool vendor = false;
      for (std::string line; std::getline(uevent, line);)
        if (line.rfind("HID_ID=", 0) == 0) {
          const auto first = line.find(':'), second = line.find(':', first + 1);
          // The vendor is the middle of three hex fields split by colons: "0000046D" parses to
          // 0x046D.
          if (first != std::string::npos && second != std::string::npos)
            vendor = std::strtoul(line.substr(first + 1, second - first - 1).c_str(), nullptr, 16) == ReceiverHIDReader::vendorID;
        }
      // Both tests are needed, as one vendor may have several hidraw nodes with other usage pages.
      // An unreadable file comes back empty and matches neither.
      if (!vendor || primaryUsagePage(slurp(device / "report_descriptor")) != ReceiverHIDReader::vendorUsagePage) continue;
      const auto node = "/dev/" + entry.path().filename().string();
      const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      // The first matching node decides: if it cannot be opened, no other is tried.
      if (fd < 0) return nullptr;
      return std::make_unique<HidrawLink>(fd, loop, std::move(onReport));
    }
    return nullptr;
  };
}

}  // namespace halvo
