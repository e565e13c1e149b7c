#include "desktop/CodesDesktopFiles.hpp"

#include <algorithm>
#include <limits>

#include "platform/PictureThumbnail.hpp"

namespace halvo {

std::optional<GrayImage> readCodesImage(const std::filesystem::path& file) {
  // At its own size: a long side no picture exceeds keeps every module of the code.
  auto picture = platform::pictureThumbnail(file.string(), std::numeric_limits<int>::max());
  if (!picture || picture->width <= 0 || picture->height <= 0) return std::nullopt;
  GrayImage image;
  image.width = picture->width;
  image.height = picture->height;
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint8_t* p = &picture->rgba[i * 4];
    // Premultiplied colour over white: a transparent ground reads as paper, not as ink.
    const unsigned grey = (p[0] * 299u + p[1] * 587u + p[2] * 114u) / 1000u + (255u - p[3]);
    image.pixels[i] = static_cast<std::uint8_t>(std::min(grey, 255u));
  }
  return image;
}

std::vector<FileFilter> codesFileFilters(const std::vector<CodesFileType>& types) {
  FileFilter own;
  bool anyFile = false;
  auto add = [&own](std::initializer_list<const char*> globs) {
    for (const char* g : globs)
      if (std::find(own.patterns.begin(), own.patterns.end(), g) == own.patterns.end()) own.patterns.emplace_back(g);
  };
  auto name = [&own](const char* n) {
    if (own.name.empty()) own.name = n;
  };
  for (auto t : types) switch (t) {
      case CodesFileType::image: name("Images"), add({"*.png", "*.jpg", "*.jpeg"}); break;
      case CodesFileType::json: name("JSON"), add({"*.json"}); break;
      case CodesFileType::data: anyFile = true; break;
      case CodesFileType::plainText:
      case CodesFileType::text: name("Plain text"), add({"*.txt"}); break;
      case CodesFileType::twoFAS: name("2FAS backups"), add({"*.2fas"}); break;
      case CodesFileType::halvoCodes: name("Halvo backups"), add({"*.halvocodes"}); break;
      case CodesFileType::passwordsExport: name("Password exports"), add({"*.csv", "*.json", "*.1pux"}); break;
    }
  std::vector<FileFilter> out;
  if (!own.patterns.empty()) out.push_back(std::move(own));
  if (anyFile && !out.empty()) out.push_back({"All files", {"*"}});
  return out;
}

std::vector<FileFilter> codesSaveFilters(const std::string& extension) {
  if (extension.empty()) return {};
  const std::string glob = "*." + extension;
  for (auto type : {CodesFileType::halvoCodes, CodesFileType::text, CodesFileType::json, CodesFileType::twoFAS,
                    CodesFileType::image, CodesFileType::passwordsExport})
    for (const auto& filter : codesFileFilters({type}))
      if (std::find(filter.patterns.begin(), filter.patterns.end(), glob) != filter.patterns.end())
        return {{filter.name, {glob}}};
  return {};
}

void useDesktopFiles(CodesSystem& system, std::shared_ptr<DesktopFiles> files) {
  system.chooseFile = [files](const std::vector<CodesFileType>& types, const std::string& title, CodesSystem::Chosen done) {
    files->chooseOpen(title, codesFileFilters(types), std::move(done));
  };
  system.chooseSave = [files](const std::string& name, const std::string& extension, CodesSystem::Chosen done) {
    const bool named = name.size() > extension.size() + 1 && name.ends_with("." + extension);
    files->chooseSave(named || extension.empty() ? name : name + "." + extension, codesSaveFilters(extension),
                      std::move(done));
  };
  system.reveal = [files](const std::filesystem::path& file) { files->reveal(file); };
  system.print = [files](const std::string& text, CodesSystem::Printed done) { files->print(text, std::move(done)); };
}

}  // namespace halvo
