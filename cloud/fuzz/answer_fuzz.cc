// libFuzzer target: the answer step over every Cloud record and the error body. The
// first byte picks the reply's case; the rest is the body.
#include <cstddef>
#include <cstdint>

#include "cloud/CloudAPI.hpp"

namespace {
template <class T>
void readAs(const halvo::DropReply& reply) {
  auto answer = halvo::readCloudAnswer<T>(reply);
  if (!answer) (void)answer.error().description();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  halvo::DropReply reply = (data[0] & 1) ? halvo::DropReply::refused(halvo::DropServerError{409, "parts_missing", {}, body})
                                         : halvo::DropReply::ok(body, false);
  using namespace halvo::CloudWire;
  readAs<Me>(reply);
  readAs<KeyAnswer>(reply);
  readAs<LinkJob>(reply);
  readAs<Deleted>(reply);
  readAs<PartStored>(reply);
  readAs<Items>(reply);
  readAs<ItemFiles>(reply);
  readAs<Export>(reply);
  readAs<Moved>(reply);
  readAs<Aborted>(reply);
  readAs<Committed>(reply);
  readAs<FilesAdded>(reply);
  readAs<Reserved>(reply);
  (void)decode<Ent>(body);
  (void)decode<Key>(body);
  (void)halvo::CloudErrorFields::decode(body);
  return 0;
}
