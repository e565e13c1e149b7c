#pragma once
// The codes' panels over the desktop's file chooser: the kinds of file they open and save
// as filters, the pictures they read codes from, and the print of a recovery key.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codes/CodesModelSeams.hpp"
#include "desktop/DesktopFiles.hpp"

namespace halvo {

// The first picture of an image file the chooser offers (PNG or JPEG, or any still picture
// this machine decodes) as grey pixels over white; none for a file that holds no picture.
std::optional<GrayImage> readCodesImage(const std::filesystem::path& file);

// The filters of the kinds an open panel offers: one of the kinds' own globs, named by
// the first kind, then "All files" where any file would do.
std::vector<FileFilter> codesFileFilters(const std::vector<CodesFileType>& types);
// The one filter a save panel allows for an extension the codes know (a kind's own glob);
// none for any other extension, whose panel takes any name.
std::vector<FileFilter> codesSaveFilters(const std::string& extension);
// The panel seams of the codes system over these files.
void useDesktopFiles(CodesSystem& system, std::shared_ptr<DesktopFiles> files);

}  // namespace halvo
