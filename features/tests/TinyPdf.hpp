#pragma once
// A small PDF written by hand for the tests: one line of Helvetica on each page, with a
// correct cross-reference table so any reader takes it as it is.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace halvo::test {

// A PDF of `pages` pages, page i showing `line(i)`, with a correct cross-reference table.
// `toUnicode`, when given, is the font's ToUnicode CMap (what a reader takes each byte for);
// `size` is the font size, small enough for a long line to stay on the page.
inline std::string tinyPdf(int pages, const std::function<std::string(int)>& line, const std::string& toUnicode = "",
                           int size = 10) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  const std::string mapped =
      toUnicode.empty() ? "" : " /ToUnicode " + std::to_string(4 + 2 * pages) + " 0 R";
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica" + mapped + " >>");
  for (int i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " +
                      std::to_string(5 + 2 * i) + " 0 R >>");
    std::string stream = "BT /F1 " + std::to_string(size) + " Tf 20 700 Td (";
    stream += line(i);
    stream += ") Tj ET";
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
  }
  if (!toUnicode.empty())
    objects.push_back("<< /Length " + std::to_string(toUnicode.size()) + " >>\nstream\n" + toUnicode + "\nendstream");
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < objects.size(); ++k) {
    offsets.push_back(out.size());
    out += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

}  // namespace halvo::test
