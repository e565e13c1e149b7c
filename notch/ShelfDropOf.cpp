/*
 * Turns a drag's payload into the shelf's own drop record. Files are sorted by host into accepted
 * and refused, the other contents are copied across, and the type list comes either from the drag
 * or from what the payload holds.
 */
#include "notch/ShelfDropOf.hpp"

#include "features/shelf/ShelfManager.hpp"
#include "notch/DropFiles.hpp"
#include "platform/Pasteboard.hpp"

namespace halvo {

ShelfDrop shelfDropOf(const ui::DropPayload& payload) {
  ShelfDrop drop;
  auto files = readDroppedURLs(payload.fileURLs, localHostName());
  drop.files = std::move(files.files);
  drop.refusedFiles = std::move(files.refused);
  drop.links = payload.urls;
  drop.png = payload.imagePNG;
  drop.jpeg = payload.imageJPEG;
  drop.picture = payload.imageOther;
  drop.text = payload.text;
  for (const auto& r : payload.refusedTypes) drop.refusedTypes.emplace_back(r.type, r.why);
  // What the drag offered, whatever of it loaded; a payload made here names what it holds.
  if (!payload.offeredTypes.empty()) {
    // The drag's own list is taken whole, and returning here keeps the derived types from being
    // added to it.
    drop.types = payload.offeredTypes;
    return drop;
  }
  // Tests the payload and not the accepted files, so the type is listed even when every file was
  // refused. A payload with one file URL and a text lists the file URL type, then the string type.
  if (!payload.fileURLs.empty()) drop.types.emplace_back(platform::PasteboardType::fileURL);
  if (!payload.imagePNG.empty()) drop.types.emplace_back(platform::PasteboardType::png);
  if (!payload.imageJPEG.empty()) drop.types.emplace_back(platform::PasteboardType::jpeg);
  if (!payload.imageOther.empty()) drop.types.emplace_back("public.image");
  if (!payload.urls.empty()) drop.types.emplace_back(platform::PasteboardType::url);
  if (payload.text) drop.types.emplace_back(platform::PasteboardType::string);
  return drop;
}

}  // namespace halvo
