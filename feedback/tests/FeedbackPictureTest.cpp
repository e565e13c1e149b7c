// Pictures the user attaches: PNG and JPEG kept or shrunk in their own format, other
// types refused with their name, huge ones refused before decoding; and which pastes
// count as pictures.
#include <gtest/gtest.h>

#include "feedback/FeedbackPicture.hpp"
#include "feedback/tests/FeedbackFixtures.hpp"
#include "feedback/tests/FeedbackJpegFixture.hpp"

namespace halvo {
namespace {

using P = FeedbackPreparedPicture::Preparation;

// Three sizes show the two outcomes: a picture within the limit passes as it is, and one with a
// side over the limit is scaled down but stays PNG or JPEG.
TEST(FeedbackPicture, PngAndJpegAreKeptOrShrunkInTheirOwnType) {
  auto small = prepareFeedbackPicture(halvo::test::pngOf(40, 30), "shot.png");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->preparation, P::asIs);
  EXPECT_EQ(small->type, "png");
  EXPECT_EQ(small->pixelWidth, 40);

  auto wide = prepareFeedbackPicture(halvo::test::pngOf(5120, 100), "wide.png");
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->preparation, P::shrunk);
  EXPECT_EQ(wide->pixelWidth, kFeedbackPictureLongestSide);
  // Both sides shrink by one factor: the height halves from 100 to 50 while the width comes down
  // from 5120 to the limit. A different limit needs a new number here.
  EXPECT_EQ(wide->pixelHeight, 50);

  auto photo = prepareFeedbackPicture(halvo::test::jpegOf(3000, 2000), "photo.jpeg");
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->type, "jpg");
  // The extension follows the prepared type, so photo.jpeg becomes photo.jpg.
  EXPECT_EQ(photo->name, "photo.jpg");
  EXPECT_EQ(photo->preparation, P::shrunk);
  EXPECT_EQ(photo->pixelWidth, kFeedbackPictureLongestSide);
  // A JPEG starts with the byte 0xFF and a PNG with 0x89, so this shows the shrunk bytes were
  // written as JPEG again.
  EXPECT_EQ(photo->data[0], 0xFF);
}

TEST(FeedbackPicture, OutsideBytesThatAreNoPictureAreRefusedWithTheirType) {
  struct Case {
    platform::Bytes data;
    std::string name, type;
  };
  auto cutPng = halvo::test::pngOf(20, 20);
  // The first half still holds the PNG signature, so the type can be named although the picture
  // cannot be decoded.
  cutPng.resize(cutPng.size() / 2);
  platform::Bytes heic{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0};
  // The error's text is the type in capitals. The bytes of notes.txt carry no picture signature,
  // so TXT can only come from the file name.
  const Case cases[] = {
      {halvo::test::tiffHeader(), "scan.tif", "TIFF"},
      {heic, "IMG_1.HEIC", "HEIC"},
      {cutPng, "cut.png", "PNG"},
      {{'h', 'e', 'l', 'l', 'o'}, "notes.txt", "TXT"},
  };
  for (const auto& c : cases) {
    auto r = prepareFeedbackPicture(c.data, c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, FeedbackPictureProblem::Kind::unreadable) << c.name;
    EXPECT_EQ(r.error().text, c.type) << c.name;
  }
}

TEST(FeedbackPicture, AHugePictureIsRefusedFromItsHeaderAlone) {
  // A PNG whose header claims 20000 x 20000 pixels and has no pixel data at all.
  auto png = halvo::test::pngOf(1, 1);
  // Writes v as four bytes, highest first, the order PNG uses: 20000 is 0x4E20 and becomes 00 00
  // 4E 20.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
  };
  // The width sits at byte 16, after the 8-byte signature and the 4-byte length and 4-byte name of
  // the first chunk. The height follows at byte 20.
  put(16, 20000);
  put(20, 20000);
  auto r = prepareFeedbackPicture(png, "huge.png");
  ASSERT_FALSE(r);
  // The kind matters as much as the refusal: a picture that fails in decoding is reported as
  // unreadable, like the cut PNG above.
  EXPECT_EQ(r.error().kind, FeedbackPictureProblem::Kind::tooLarge);
}

TEST(FeedbackPicture, APasteIsAPictureOnlyWithoutPlainText) {
  namespace T = platform::PasteboardType;
  struct Case {
    std::vector<platform::PasteboardItem> items;
    bool picture;
    const char* what;
  };
  platform::PasteboardItem image, imageAndText, jpeg, heic;
  image.set(T::png, halvo::test::pngOf(2, 2));
  imageAndText.set(T::png, halvo::test::pngOf(2, 2)).setString(T::string, "caption");
  jpeg.set(T::jpeg, halvo::test::jpegOf(2, 2));
  // The content is one letter and no picture, so the row passes only if the answer rests on the
  // declared type and nothing is decoded.
  heic.setString("public.heic", "x");
  // Plain text wins over an image beside it, so such a paste stays text. A file URL counts by
  // itself; the test does not create the file it points to.
  const Case cases[] = {
      {{image}, true, "png"},
      {{jpeg}, true, "jpeg"},
      {{heic}, true, "heic"},
      {{platform::PasteboardItem::fileURL("file:///tmp/a.png")}, true, "file"},
      {{imageAndText}, false, "text beside an image"},
      {{platform::PasteboardItem::text("words")}, false, "text"},
      {{}, false, "nothing"},
  };
  for (const auto& c : cases) {
    platform::MemoryPasteboard board;
    board.simulateOtherProgramWrite(c.items);
    EXPECT_EQ(feedbackPasteboardHasPicture(board), c.picture) << c.what;
  }
}

}  // namespace
}  // namespace halvo
