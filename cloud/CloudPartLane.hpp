#pragma once
// Sending a part whose sealed body is made as it goes out (CloudPartStream), so that no
// part is ever held sealed in memory. The request on the wire is the one
// CloudAPI::putSealedPart sends through the Drop transport: the same path and headers,
// the answer read the same way.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/CloudAPI.hpp"
#include "cloud/CloudPartSeal.hpp"
#include "platform/Task.hpp"

namespace halvo {

namespace platform {
class Http;
}

class CloudPartSending {
 public:
  virtual ~CloudPartSending() = default;
  // One PUT of part `index` with `body` as it is made; `sha256Hex` is its X-Sha256.
  virtual platform::Task<CloudCallResult<CloudWire::PartStored>> putStreamedPart(std::string fileId, std::int64_t index,
                                                                                 std::shared_ptr<CloudPartStream> body,
                                                                                 std::string sha256Hex) const = 0;
};

// Over the program's HTTP client: each lane sends on that client's thread, which also
// seals the body as it goes, so parts sent side by side want a client each.
class CloudPartLane final : public CloudPartSending {
 public:
  using Session = DropSessionSource;
  CloudPartLane(platform::Http& http, DropAPIConfig config, Session session)
      : http_(http), config_(std::move(config)), session_(std::move(session)) {}

  platform::Task<CloudCallResult<CloudWire::PartStored>> putStreamedPart(std::string fileId, std::int64_t index,
                                                                         std::shared_ptr<CloudPartStream> body,
                                                                         std::string sha256Hex) const override;

 private:
  platform::Http& http_;
  DropAPIConfig config_;
  Session session_;
};

}  // namespace halvo
