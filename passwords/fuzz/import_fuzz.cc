// libFuzzer target: a whole export file read for each manager; a read file's rows keep
// to the import's row size and the vault's field limits, and carry their sites as hosts in UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "passwords/import/PasswordsImport.hpp"
#include "platform/UnicodeText.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const auto when = passwordsDate(1'767'225'600'000);
  for (auto app : {PasswordsImportApp::other, PasswordsImportApp::bitwarden}) {
    auto file = PasswordsImport::read(platform::ByteView(data, size), app, when);
    if (!file) continue;
    for (const auto& row : file->rows) {
      if (row.draft.websites.empty()) std::abort();
      if (PasswordsImport::draftSize(row.draft) > passwordsImportRowBytesMost) std::abort();
      if (PasswordsImport::fieldOverLimit(row.draft)) std::abort();
      for (const auto& site : row.draft.websites) {
        if (site.empty() || !platform::isValidUTF8(site) ||
            site.find_first_of(" \t\n/") != std::string::npos)
          std::abort();
      }
    }
  }
  return 0;
}
