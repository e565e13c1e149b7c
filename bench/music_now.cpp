// The album colour of a 3000 × 3000 cover (decode of its PNG bytes, the sample and the
// judgement) on a worker, and one frame of the Now page's player (rebuild, layout, paint).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "music/AlbumColour.hpp"
#include "music/ArtworkDecode.hpp"
#include "music/screens/NowPageBody.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Host.hpp"

using namespace halvo;

namespace {

platform::Bytes bigCover(const char* format) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3000, 3000);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < 3000; ++y)
    for (int x = 0; x < 3000; ++x) {
      guchar* p = px + y * stride + x * 3;
      p[0] = guchar(x * 255 / 3000);
      p[1] = guchar(y * 255 / 3000);
      p[2] = guchar((x ^ y) & 0xFF);
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pb, &buffer, &size, format, nullptr, nullptr);
  platform::Bytes out(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pb);
  return out;
}

// Covers come as JPEG mostly (scaled while decoding); a PNG is decoded whole.
void BM_AlbumColourOfABigCover(benchmark::State& state) {
  const auto png = bigCover(state.range(0) ? "png" : "jpeg");
  for (auto _ : state) {
    auto art = decodeArtwork(png);
    auto s = AlbumColour::sample(*art);
    benchmark::DoNotOptimize(AlbumColour::tint(*s));
  }
}

void BM_NowPageFrame(benchmark::State& state) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto music = std::make_shared<MusicManager>(loop);
  MediaSnapshot s;
  s.title = "Midnight City";
  s.artist = "M83";
  s.album = "Hurry Up, We're Dreaming";
  s.isPlaying = true;
  s.hasSession = true;
  s.elapsed = 83;
  s.duration = 244;
  s.playbackRate = 1;
  s.timestamp = clock.wallNow();
  music->receive(s);
  ui::Host host(NowPageBody{NowPageServices{music, nullptr, {}, false}}, {530, 200}, clock);
  host.update();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 530, 200);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    clock.advance(std::chrono::seconds(1));  // the player's timeline ticks once a second
    host.update();
    host.render(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

BENCHMARK(BM_AlbumColourOfABigCover)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NowPageFrame)->Unit(benchmark::kMicrosecond);
