#pragma once
// The live web-socket transport of the hint source: libwebsockets (OpenSSL for wss),
// each link's socket watched by the run loop, which has libwebsockets serve it when it is
// ready. The host's name is looked up on the resolver's thread (a lookup can take
// seconds); the connection is then made on the loop to that address, the request still
// naming the host (Host and SNI). Events come back as loop work.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "drop/watch/DropHints.hpp"

namespace halvo {

// The first address of a host, as numeric text; none when it has none. Blocks.
std::optional<std::string> dropHintResolve(const std::string& host, int port);

class LwsDropHintTransport final : public DropHintTransport {
 public:
  using Resolve = std::function<std::optional<std::string>(const std::string& host, int port)>;
  LwsDropHintTransport(platform::RunLoop& loop, platform::Executor& resolver, Resolve resolve = dropHintResolve);
  ~LwsDropHintTransport() override;
  LwsDropHintTransport(const LwsDropHintTransport&) = delete;
  LwsDropHintTransport& operator=(const LwsDropHintTransport&) = delete;

  std::unique_ptr<DropHintConnection> connect(std::string url, std::map<std::string, std::string> headers,
                                              DropHintEvents events) override;

  struct State;

 private:
  platform::Executor& resolver_;
  Resolve resolve_;
  std::shared_ptr<State> state_;
};

}  // namespace halvo
