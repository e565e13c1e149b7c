/*
 * Turns the store's recent recipients and its link permission into a "Send to" submenu, with a
 * face drawn for each recipient. The rows are decided first as plain values, then made into menu
 * entries whose closures hold copies of the paths and a bare pointer to the store. Choosing an
 * entry hands a function that makes the task to the Run callback; startOnMain supplies one that
 * spawns that task on the loop. The store must therefore outlive the menu and the tasks it starts,
 * and the loop must outlive the Run.
 */
#include "features/shelf/screens/DropShelfMenu.hpp"

#include <cairo.h>

#include <cmath>
#include <cstring>

#include "drop/store/DropStore.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "ui/Host.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace {

// The face drawn offscreen into a bitmap; none when drawing failed.
std::shared_ptr<const ui::ImageBitmap> faceImage(const DropFaceLook& look, double scale) {
  const double side = DropShelfMenu::kFaceSize * scale;
  // Rounded to whole pixels: 16 points at a scale of 1.5 give 24. A scale that rounds to no pixel
  // yields no image, and the entry keeps its title alone.
  const int px = static_cast<int>(std::lround(side));
  if (px < 1) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  platform::ManualClock clock;
  ui::Host host(ui::View(DropFaceDisc{look, DropShelfMenu::kFaceSize}), {DropShelfMenu::kFaceSize, DropShelfMenu::kFaceSize},
                clock);
  if (host.needsUpdate()) host.update();
  cairo_t* cr = cairo_create(surface);
  host.render(cr, scale);
  cairo_destroy(cr);
  // Cairo needs the flush before its pixels are read directly.
  cairo_surface_flush(surface);
  auto bitmap = std::make_shared<ui::ImageBitmap>();
  bitmap->width = px;
  bitmap->height = px;
  bitmap->pixels.resize(static_cast<std::size_t>(px) * static_cast<std::size_t>(px));
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Copied row by row because cairo's stride may be wider than px * 4 bytes, while the bitmap's
  // rows follow one another without a gap.
  for (int y = 0; y < px; ++y)
    std::memcpy(&bitmap->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(px)], data + y * stride,
                static_cast<std::size_t>(px) * 4);
  cairo_surface_destroy(surface);
  return bitmap;
}

// The hue stays gray when the store has no group or friend for the recipient's id, so such a
// recipient still gets a face.
DropFaceLook lookOf(const DropStore& store, const DropRecipient& r) {
  DropFaceLook look;
  look.hue = DropHue::gray;
  look.isGroup = r.kind == DropRecipient::Case::group;
  if (look.isGroup) {
    if (const auto g = store.groupWith(r.id)) look.hue = g->hue;
  } else if (const auto f = store.friendWith(r.id)) {
    look.hue = f->hue;
  }
  look.name = store.recipientName(r);
  return look;
}

// The arguments are taken by value so that the coroutine owns them while the send is awaited.
platform::Task<void> sendTask(DropStore* store, DropPaths files, DropRecipient to) {
  auto sent = co_await store->send(std::move(files), std::move(to), "the Shelf menu");
  (void)sent;  // a refused send is the store's failure to show
}

platform::Task<void> linkTask(DropStore* store, DropPaths files) {
  auto link = co_await store->makeLink(std::move(files));
  (void)link;  // the store copies it
}

}  // namespace

std::vector<DropShelfMenu::Row> DropShelfMenu::rows(const DropStore& store) {
  std::vector<Row> out;
  if (store.liveCapabilities()) {
    for (const auto& r : store.recentRecipients()) {
      // The cap counts recipients alone, since the separator and the link come after the loop: at
      // most 8 rows result.
      if (out.size() == kRecipientsMost) break;
      out.push_back(Row::to(r, store.recipientName(r)));
    }
  }
  // Links need no signed-in session: the stored capabilities say whether they are allowed.
  const bool links = store.service() && store.capabilities().links;
  if (links) {
    // With no recipient above it the link stands alone, without a separator.
    if (!out.empty()) out.push_back(Row::line());
    out.push_back(Row::link());
  }
  return out;
}

std::optional<ShelfMenuItem> DropShelfMenu::items(const std::vector<std::filesystem::path>& files, DropStore& store, Run run,
                                                  double faceScale) {
  const auto shown = rows(store);
  if (shown.empty() || files.empty()) return std::nullopt;
  ShelfMenuItem entry{"Send to", {}, {}};
  DropStore* s = &store;
  // Copied into the entries' closures, because those run after this call has returned and `files`
  // may be gone by then.
  const DropPaths paths(files.begin(), files.end());
  for (const auto& row : shown) {
    switch (row.kind) {
      case Row::Case::separator: entry.submenu.push_back(ShelfMenuItem::separator()); break;
      case Row::Case::copyLink:
        entry.submenu.push_back({"Copy link", [run, s, paths] {
                                   if (run) run([s, paths] { return linkTask(s, paths); });
                                 },
                                 {}});
        break;
      case Row::Case::recipient: {
        ShelfMenuItem item{row.name, [run, s, paths, to = row.recipient] {
                             if (run) run([s, paths, to] { return sendTask(s, paths, to); });
                           },
                           {}};
        item.image = faceImage(lookOf(store, row.recipient), faceScale);
        entry.submenu.push_back(std::move(item));
        break;
      }
    }
  }
  return entry;
}

double DropShelfMenu::faceScale(const platform::Screens& screens) {
  const auto main = screens.mainScreen();
  // A main screen that reports a scale of 0 or less counts as no screen.
  return main && main->backingScale > 0 ? main->backingScale : kFaceScaleWithoutScreen;
}

DropShelfMenu::Run DropShelfMenu::startOnMain(platform::RunLoop& loop) {
  return [&loop](std::function<platform::Task<void>()> operation) { platform::spawn(loop, operation()); };
}

}  // namespace halvo
