#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Pasteboard.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

// Why a URL names no file of this computer.
enum class FileURLRefusal {
  notFileURL, noPath, anotherHost, cutEscape, badEscape, nul, queryOrFragment, escapedSeparator, notUTF8, climbs
};
std::string_view sentence(FileURLRefusal refusal);

// A URL of the "file" scheme (read without case): what the pasteboards and drops sort out
// as files before `pathOfFileURL` reads them.
bool isFileURL(std::string_view url);
// The one rule by which every reader (drops, the clipboard, pastes, the file chooser, the
// portals, direct saves) turns a "file://" URL into a path of this computer. The scheme and
// host are read without case; the host is this computer when it is empty, "localhost" or
// `thisHost` (this computer's name: callers pass localHostName(), tests a name of their
// own): another host's path read here would be some other file of this computer. The path
// is percent-decoded. A '?' or '#' is a query or fragment, never a path's; an escaped '?'
// or '#' is the name's own. Refused, as naming no sure file: an escaped '/' (no name here
// holds one, and read as a separator it would name another file), a NUL, bytes that are
// not UTF-8 (every caller keeps or shows the path as text, where they would turn into
// another name), and a ".." segment (read as written it climbs through links, read without
// it it names another file). The path comes in normal form: "." segments and repeated
// slashes go ("file:///a%20b/./c" → "/a b/c").
Result<std::string, FileURLRefusal> pathOfFileURL(std::string_view url, std::string_view thisHost);
// This computer's host name (empty when unknown), which a file URL's host may say.
std::string localHostName();
// `pathOfFileURL` with this computer's name, as a path; none for anything it refuses.
std::optional<std::filesystem::path> localFileOfURL(std::string_view url);

// The "file://" URL of an absolute path, every byte but the unreserved ones and '/'
// percent-encoded, so a name with spaces, '%', '#', non-ASCII or a line break stays one
// URI of a CRLF-separated list. None for a relative path or one holding a NUL.
std::optional<std::string> fileURLOfPath(const std::string& path);

// The URIs of a text/uri-list: its lines (a CR before each LF dropped), empty lines and
// '#' comments left out.
std::vector<std::string> uriListLines(std::string_view text);
// A text/uri-list of the URIs, each ended by CRLF.
std::string uriListOf(const std::vector<std::string>& uris);

// File managers' own type for files put on the clipboard: "copy", then one URI a line.
inline constexpr std::string_view kGnomeCopiedFiles = "x-special/gnome-copied-files";
// Files as a file manager copies them: each as a file URL, the first item also with the
// file managers' "copy" list and the paths as text, one a line. Relative paths are left
// out; none at all gives no items.
std::vector<PasteboardItem> copiedFiles(const std::vector<std::string>& paths);

}  // namespace halvo::platform
