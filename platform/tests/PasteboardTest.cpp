/*
 * Exercises an in-memory pasteboard, with the change count as the thread through the tests. A
 * writer clears, writes items and remembers the count; a later count that differs means another
 * program has written since. That remembered count then decides whether a clear may go ahead, so a
 * user's newer copy survives. Further tests cover the signal for foreign writes, refused writes
 * and the reading of file URLs.
 */
#include "platform/Pasteboard.hpp"

#include <gtest/gtest.h>

using namespace halvo::platform;

namespace {

// Builds one item of four types. The two marker types carry empty data, because their presence
// alone is the message. The order of the set calls matters: the first test expects types() to list
// them in just this order.
PasteboardItem secretItem(std::string_view secret) {
  PasteboardItem item = PasteboardItem::text(secret);
  item.set(PasteboardType::concealed, {});
  item.set(PasteboardType::transient, {});
  item.setString(PasteboardType::source, "com.pelk27w.halvo");
  return item;
}

}  // namespace

TEST(MemoryPasteboard, WritesSeveralTypesInOneItemAndReadsThemBack) {
  MemoryPasteboard pb;
  auto count = pb.clearContents();
  auto item = secretItem("123456");
  ASSERT_TRUE(pb.writeObjects(std::span(&item, 1)));
  EXPECT_EQ(pb.changeCount(), count);  // writing after clearing does not move it again
  EXPECT_EQ(pb.string(), "123456");
  EXPECT_EQ(pb.types(), (std::vector<std::string>{std::string(PasteboardType::string),
                                                  std::string(PasteboardType::concealed),
                                                  std::string(PasteboardType::transient),
                                                  std::string(PasteboardType::source)}));
  // A marker reads back as present but empty; std::nullopt here would mean the type was lost.
  EXPECT_EQ(pb.data(PasteboardType::concealed), Bytes{});
}

TEST(MemoryPasteboard, ClearsOnlyWhileNothingWasCopiedSince) {
  MemoryPasteboard pb;
  ASSERT_TRUE(pb.setString("secret"));
  // Taken after the write, so it stands for the state this writer left behind.
  auto mine = pb.changeCount();

  pb.simulateOtherProgramWrite({PasteboardItem::text("the user's text")});
  EXPECT_NE(pb.changeCount(), mine);
  EXPECT_FALSE(pb.clearIfUnchanged(mine));
  EXPECT_EQ(pb.string(), "the user's text");

  ASSERT_TRUE(pb.setString("again"));
  // The count is read afresh with no write in between, so it matches and the clear goes through.
  EXPECT_TRUE(pb.clearIfUnchanged(pb.changeCount()));
  EXPECT_EQ(pb.string(), std::nullopt);
  EXPECT_TRUE(pb.types().empty());
}

TEST(MemoryPasteboard, OtherProgramWritesAreAnnouncedAndRefusalsReported) {
  MemoryPasteboard pb;
  std::vector<std::int64_t> seen;
  auto sub = pb.externalChange().connect([&](std::int64_t c) { seen.push_back(c); });
  pb.setString("ours");  // our own write is not announced
  pb.simulateOtherProgramWrite({PasteboardItem::text("theirs")});
  // One announcement, not two, and it carries the count as it stands after the foreign write.
  EXPECT_EQ(seen, std::vector<std::int64_t>{pb.changeCount()});

  pb.setRefusesWrites(true);
  EXPECT_FALSE(pb.setString("refused"));
  EXPECT_EQ(pb.string(), std::nullopt);  // the clearing already happened, as on the platform
}

TEST(MemoryPasteboard, ReadsOnlyFileURLs) {
  MemoryPasteboard pb;
  pb.clearContents();
  std::vector<PasteboardItem> items{PasteboardItem::fileURL("file:///tmp/a.txt"),
                                    PasteboardItem::fileURL("https://example.com/"),
                                    PasteboardItem::fileURL("file:///tmp/b%20c.png")};
  // The https item is accepted on writing and passed over only on reading. The two file URLs keep
  // their order, and %20 stays encoded.
  ASSERT_TRUE(pb.writeObjects(items));
  EXPECT_EQ(pb.readFileURLs(),
            (std::vector<std::string>{"file:///tmp/a.txt", "file:///tmp/b%20c.png"}));
}
