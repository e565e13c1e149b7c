// The receiver's HID++ conversation: the poll to every slot, the feature lookups it leads
// to, battery answers with their charging states, names in chunks and undoubled, device
// types, error reports and the 30 s poll.
#include "devices/ReceiverHIDReader.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Kind = ReceiverHIDReader::Kind;
using Charge = ReceiverHIDReader::ChargeState;

// Records requests instead of sending them. The list belongs to the fixture, so it outlives the
// link and can still be counted after the reader has been stopped.
class SentLink final : public HidReceiverLink {
 public:
  explicit SentLink(std::vector<HidReport>& sent) : sent_(sent) {}
  void send(const std::vector<std::uint8_t>& report) override { sent_.push_back(report); }

 private:
  std::vector<HidReport>& sent_;
};

class ReceiverHIDReaderTest : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<HidReport> sent;
  int updates = 0;
  bool present = true;
  // Stands in for opening the receiver; a null link means there is none. The callback for incoming
  // reports is ignored, since the tests pass answers straight to handle. clock, loop and sent are
  // declared earlier because the reader uses them until it is destroyed.
  ReceiverHIDReader reader{[this](std::function<void(const HidReport&)>) -> std::unique_ptr<HidReceiverLink> {
                             if (!present) return nullptr;
                             return std::make_unique<SentLink>(sent);
                           },
                           &loop};

  void SetUp() override { reader.onUpdate = [this] { ++updates; }; }
  // The first bytes of a 20-byte request, the rest zero.
  static HidReport request(std::vector<std::uint8_t> head) {
    head.resize(20, 0);
    return head;
  }
  // Pads an answer with zeros to the usual 20 bytes. A smaller size cuts the report short, for
  // cases where a byte has to be missing.
  static HidReport answer(std::vector<std::uint8_t> bytes, std::size_t size = 20) {
    bytes.resize(size, 0);
    return bytes;
  }
};

TEST_F(ReceiverHIDReaderTest, APollLeadsToLevelTypeAndName) {
  // start polls at once, without waiting for the timer. The first request goes to slot 1 and the
  // last to slot 255.
  reader.start();
  ASSERT_EQ(sent.size(), 7u) << "one battery lookup per slot";
  EXPECT_EQ(sent[0], request({0x11, 1, 0x00, 0x0D, 0x10, 0x04}));
  EXPECT_EQ(sent[6], request({0x11, 255, 0x00, 0x0D, 0x10, 0x04}));
  sent.clear();

  // Byte 4 of the answer is the index slot 2 gives the battery feature, here 6. The reader puts it
  // in byte 2 of its status request, and since the slot has no name yet it also looks up the name
  // feature.
  reader.handle(answer({0x11, 2, 0x00, 0x0D, 0x06}));
  EXPECT_EQ(sent, (std::vector<HidReport>{request({0x11, 2, 0x06, 0x1D}), request({0x11, 2, 0x00, 0x0E, 0x00, 0x05})}));
  sent.clear();
  // Byte 4 is the level and byte 6 the charging state. Until a name and type arrive, the reading
  // is shown as a generic "Device".
  reader.handle(answer({0x11, 2, 0x06, 0x1D, 55, 0, 1}));
  EXPECT_EQ(updates, 1);
  reader.handle(answer({0x11, 2, 0x06, 0x1D, 55, 0, 1}));
  EXPECT_EQ(updates, 1) << "the same answer again changes nothing";
  ASSERT_EQ(reader.readings().size(), 1u);
  EXPECT_EQ(reader.readings()[0], (ReceiverHIDReader::Reading{"Device", Kind::generic, 55, Charge::charging}));

  // The name feature has index 7 here. Type and name length are asked for together, the type
  // first.
  reader.handle(answer({0x11, 2, 0x00, 0x0E, 0x07}));
  EXPECT_EQ(sent, (std::vector<HidReport>{request({0x11, 2, 0x07, 0x2C}), request({0x11, 2, 0x07, 0x0C})}));
  sent.clear();
  // The type answer sends nothing further; the length of 20 starts the name at character 0.
  // Neither raises an update, as the count checked after the first chunk is still 1.
  reader.handle(answer({0x11, 2, 0x07, 0x2C, 5}));
  reader.handle(answer({0x11, 2, 0x07, 0x0C, 20}));
  EXPECT_EQ(sent, (std::vector<HidReport>{request({0x11, 2, 0x07, 0x1C, 0})}));
  sent.clear();
  // 16 characters and no zero: the next chunk from character 16.
  std::vector<std::uint8_t> chunk{0x11, 2, 0x07, 0x1C};
  // A 20-byte report has 4 bytes of header, which leaves 16 characters for each chunk. Of the 20
  // announced, 4 are still to come.
  for (char c : std::string("Desk Mouse 3 Pro")) chunk.push_back(static_cast<std::uint8_t>(c));
  reader.handle(chunk);
  EXPECT_EQ(sent, (std::vector<HidReport>{request({0x11, 2, 0x07, 0x1C, 16})}));
  EXPECT_EQ(updates, 1) << "not complete yet";
  // 16 + 4 reaches the announced 20, which completes the name. The byte 0xE9 is é in Latin-1 and
  // becomes the two bytes C3 A9 in UTF-8.
  reader.handle(answer({0x11, 2, 0x07, 0x1C, 'f', 'e', 'e', 0xE9}));
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(reader.readings()[0], (ReceiverHIDReader::Reading{"Desk Mouse 3 Profee\xC3\xA9", Kind::trackpad, 55, Charge::charging}))
      << "a trackball is a trackpad; Latin-1 read as such";
  EXPECT_EQ(reader.charge("desk mouse 3 profee\xC3\xA9"), Charge::charging);
  EXPECT_EQ(reader.charge("DESK MOUSE 3 PROFEE\xC3\x89"), Charge::charging) << "the case is lowered past ASCII";
  EXPECT_EQ(reader.charge("Nobody"), Charge::unknown);

  // Once named, a poll's battery answer no longer looks the name feature up.
  sent.clear();
  reader.handle(answer({0x11, 2, 0x00, 0x0D, 0x06}));
  EXPECT_EQ(sent, (std::vector<HidReport>{request({0x11, 2, 0x06, 0x1D})}));

  // An error report drops the level only.
  reader.handle(answer({0x11, 2, 0x8F, 0x06, 0x1D}));
  EXPECT_EQ(updates, 3);
  // readings lists only slots with a level, so the device leaves the list. Its name and charging
  // state are kept, and charge still finds it.
  EXPECT_TRUE(reader.readings().empty());
  EXPECT_EQ(reader.charge("desk mouse 3 profee\xC3\xA9"), Charge::charging);
  reader.handle(answer({0x11, 3, 0x8F, 0x06, 0x1D}));
  EXPECT_EQ(updates, 3) << "an error for a slot without a level says nothing";
}

// A name is trimmed of Unicode white space: Latin-1's no-break space and next line as much as
// a blank or a tab; a name of nothing else reads as "Device".
TEST_F(ReceiverHIDReaderTest, ANamesWhiteSpaceIsTrimmedPastASCII) {
  struct Case {
    std::string latin1;
    std::string reading;
  };
  // The fourth name is split after \xA0 because a hex escape takes every hex digit that follows,
  // and C, a and f are all hex digits.
  const Case cases[] = {
      {"Mouse\xA0", "Mouse"},
      {"\x85Keys\x85", "Keys"},
      {" Pad \t", "Pad"},
      {"\xA0" "Caf\xE9\xA0", "Caf\xC3\xA9"},
      {"\xA0\xA0\xA0", "Device"},
      {"\x85", "Device"},
  };
  reader.start();
  // Brings slot 1 to the point where names count: battery index 6, a level of 70 and name index 7.
  // Without the level, readings would stay empty and no name could be checked.
  reader.handle(answer({0x11, 1, 0x00, 0x0D, 0x06}));
  reader.handle(answer({0x11, 1, 0x06, 0x1D, 70, 0, 0}));
  reader.handle(answer({0x11, 1, 0x00, 0x0E, 0x07}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reading);
    // A new length answer starts the name afresh, so one slot can serve all the cases. The length
    // counts the white space too: "Mouse\xA0" is 6.
    reader.handle(answer({0x11, 1, 0x07, 0x0C, static_cast<std::uint8_t>(c.latin1.size())}));
    std::vector<std::uint8_t> chunk{0x11, 1, 0x07, 0x1C};
    for (char ch : c.latin1) chunk.push_back(static_cast<std::uint8_t>(ch));
    reader.handle(answer(chunk));
    ASSERT_EQ(reader.readings().size(), 1u);
    EXPECT_EQ(reader.readings()[0].name, c.reading);
  }
}

TEST_F(ReceiverHIDReaderTest, ChargeStatesTypesAndShortReports) {
  reader.start();
  reader.handle(answer({0x11, 1, 0x00, 0x0D, 0x06}));
  struct Case {
    HidReport status;
    Charge charge;
  };
  // Byte 6 decides: 0 discharging, 2 and 4 charging, 3 full, 5 unknown. The last report ends
  // before that byte, yet its level of 45 is still taken. The levels differ, so a row that was
  // ignored would show.
  for (const auto& c : std::vector<Case>{{answer({0x11, 1, 6, 0x1D, 40, 0, 0}), Charge::discharging},
                                         {answer({0x11, 1, 6, 0x1D, 41, 0, 2}), Charge::charging},
                                         {answer({0x11, 1, 6, 0x1D, 42, 0, 3}), Charge::full},
                                         {answer({0x11, 1, 6, 0x1D, 43, 0, 4}), Charge::charging},
                                         {answer({0x11, 1, 6, 0x1D, 44, 0, 5}), Charge::unknown},
                                         {answer({0x11, 1, 6, 0x1D, 45, 0}, 6), Charge::unknown}}) {
    reader.handle(c.status);
    ASSERT_EQ(reader.readings().size(), 1u);
    EXPECT_EQ(reader.readings()[0].charge, c.charge) << int(c.status[4]);
    EXPECT_EQ(reader.readings()[0].level, c.status[4]);
  }
  reader.handle(answer({0x11, 1, 0x00, 0x0E, 0x07}));
  // 6 and 9 have no kind of their own and fall back to generic. The kind shows in the reading
  // although no name has arrived.
  for (auto [type, kind] : std::vector<std::pair<std::uint8_t, Kind>>{
           {0, Kind::keyboard}, {3, Kind::mouse}, {4, Kind::trackpad}, {8, Kind::headphones}, {6, Kind::generic}, {9, Kind::generic}}) {
    reader.handle(answer({0x11, 1, 7, 0x2C, type}));
    EXPECT_EQ(reader.readings()[0].kind, kind) << int(type);
  }
  // Counted afresh because the answers above may have raised updates; the four reports below must
  // add none.
  const int before = updates;
  sent.clear();
  reader.handle({0x11, 1, 0x00});
  // Slot 4 has no battery index yet. An index of 0, or a report that ends before the index, must
  // not lead to a status request. The 90 that follows for slot 1 comes from index 9, not 6, so it
  // is not a level.
  reader.handle(answer({0x11, 4, 0x00, 0x0D, 0x00}));
  reader.handle({0x11, 4, 0x00, 0x0D});
  reader.handle(answer({0x11, 1, 0x09, 0x1D, 90}));
  EXPECT_EQ(updates, before);
  EXPECT_TRUE(sent.empty()) << "short reports, feature index 0 and other features are ignored";

  // A name made of two equal halves is cut to one. "AAA" has no equal halves, and "AA" stays
  // because its halves are single characters.
  EXPECT_EQ(ReceiverHIDReader::undoubled("K20K20"), "K20");
  EXPECT_EQ(ReceiverHIDReader::undoubled("AAA"), "AAA");
  EXPECT_EQ(ReceiverHIDReader::undoubled("ABAB"), "AB");
  EXPECT_EQ(ReceiverHIDReader::undoubled("AA"), "AA");
}

TEST_F(ReceiverHIDReaderTest, PollsEveryThirtySecondsWhileOpenAndForgetsOnStop) {
  // A start without a receiver leaves the reader closed and may be repeated; the next start opens
  // it once the receiver is present.
  present = false;
  reader.start();
  reader.poll();
  EXPECT_TRUE(sent.empty()) << "no receiver: nothing is sent";
  present = true;
  reader.start();
  EXPECT_EQ(sent.size(), 7u);
  reader.start();
  EXPECT_EQ(sent.size(), 7u) << "open already";
  EXPECT_EQ(loop.nextTimerDeadline(), clock.now() + 30s);
  EXPECT_EQ(loop.nextTimerWake(), clock.now() + 35s) << "a poll may come 5 s late";
  // At 29 s nothing may go out; one second more reaches the deadline and adds a second round of 7,
  // making 14.
  clock.advance(29s);
  loop.runUntilIdle();
  EXPECT_EQ(sent.size(), 7u);
  clock.advance(1s);
  loop.runUntilIdle();
  EXPECT_EQ(sent.size(), 14u);
  // Gives the reader a level first, so that the empty readings after stop prove they were cleared.
  reader.handle(answer({0x11, 1, 0x00, 0x0D, 0x06}));
  reader.handle(answer({0x11, 1, 6, 0x1D, 40, 0, 0}));
  EXPECT_EQ(reader.readings().size(), 1u);
  reader.stop();
  EXPECT_TRUE(reader.readings().empty());
  EXPECT_FALSE(reader.isOpen());
  const auto count = sent.size();
  // 60 s covers two poll intervals, so a timer left running would show in the count.
  clock.advance(60s);
  loop.runUntilIdle();
  EXPECT_EQ(sent.size(), count) << "no poll after stop";
}

}  // namespace
}  // namespace halvo
