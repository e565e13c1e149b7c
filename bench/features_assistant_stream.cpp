// A 200 KB reply streamed in 4 KB chunks: the main loop's work per chunk (the chunk
// decoded from bytes, appended and shown as the session's answer).
#include <benchmark/benchmark.h>

#include "features/assistant/ZeruziSession.hpp"
#include "platform/UnicodeText.hpp"

using namespace halvo;

namespace {

constexpr std::size_t kReplyBytes = 200 * 1024;
constexpr std::size_t kChunkBytes = 4 * 1024;

void BM_StreamedReplyPerChunk(benchmark::State& state) {
  // Text with multi-byte characters cut at chunk edges, as a real reply is.
  std::string reply;
  while (reply.size() < kReplyBytes) reply += "Tokyo is nine hours ahead \xE2\x80\x94 caf\xC3\xA9 time. ";
  reply.resize(kReplyBytes);
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_shared<ZeruziSession>();
    session->route.set(ZeruziRoute::ask);
    ZeruziReply sink;
    session->engine = [&sink](ZeruziAsk, ZeruziReply r) -> std::function<void()> {
      sink = std::move(r);
      return [] {};
    };
    session->ask("go", false);
    platform::UTF8StreamDecoder decoder;
    state.ResumeTiming();
    for (std::size_t at = 0; at < reply.size(); at += kChunkBytes)
      sink.chunk(decoder.decode(std::string_view(reply).substr(at, kChunkBytes)));
    sink.end(std::nullopt);
    benchmark::DoNotOptimize(session->answer.peek().size());
  }
  state.counters["per chunk"] = benchmark::Counter(static_cast<double>(state.iterations() * (kReplyBytes / kChunkBytes)),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StreamedReplyPerChunk)->Unit(benchmark::kMillisecond);

}  // namespace
