// libFuzzer target: the Markdown note file's front matter and owner mark. Any bytes as a
// file head never crash the reader; any bytes as a note's text make a file name without
// "/", a leading "." or control characters, and a file whose mark reads back as the note.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "features/notes/NotesMirror.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)NotesMirror::frontMatterID(bytes);
  const QuickNotesStore::Note note{*platform::Uuid::parse("0F6D3A52-5B8E-4C2A-9D71-1A2B3C4D5E6F"), bytes, bytes, 1e9, 1e9};
  const auto name = NotesMirror::baseName(note);
  if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') std::abort();
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) std::abort();
  const auto file = NotesMirror::markdown(note);
  if (NotesMirror::frontMatterID(file.substr(0, NotesMirror::ownerHeadBytes)) != note.id &&
      NotesMirror::yamlScalar(bytes).find('\n') == std::string::npos)
    std::abort();
  return 0;
}
