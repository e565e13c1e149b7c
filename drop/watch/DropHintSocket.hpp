#pragma once
// The live web-socket transport of the hint source: libwebsockets (OpenSSL for wss),
// each link's socket watched by the run loop, which has libwebsockets serve it when it is
// ready, so nothing runs on a thread of its own. Events come back as loop work.
#include <memory>

#include "drop/watch/DropHints.hpp"

namespace halvo {

class LwsDropHintTransport final : public DropHintTransport {
 public:
  explicit LwsDropHintTransport(platform::RunLoop& loop);
  ~LwsDropHintTransport() override;
  LwsDropHintTransport(const LwsDropHintTransport&) = delete;
  LwsDropHintTransport& operator=(const LwsDropHintTransport&) = delete;

  std::unique_ptr<DropHintConnection> connect(std::string url, std::map<std::string, std::string> headers,
                                              DropHintEvents events) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace halvo
