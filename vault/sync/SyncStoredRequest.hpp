#pragma once
// A request frozen inside a durable record, so that a retry after a relaunch sends the
// same body under the same operation id.
#include <string>

#include "platform/Bytes.hpp"

namespace halvo {

struct SyncStoredRequest {
  platform::Bytes opId;  // 16 bytes, fixed when the request is first built
  std::string method;
  std::string path;  // below the origin
  platform::Bytes body;
  bool deviceAuth = false;
  bool operator==(const SyncStoredRequest&) const = default;
};

}  // namespace halvo
