// The QtPdf reader on small documents written here: a text page, a page of paint only, not a PDF.
#include "app/intel/QtPdfTextExtractor.hpp"

#include "core/foundation/Clock.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;

// A one-page PDF with the given content stream and resources, with a correct cross-reference table.
std::string onePagePdf(const std::string &content, const std::string &resources) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R /Resources " + resources + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

const std::string kTextPdf =
    onePagePdf("BT /F1 14 Tf 20 50 Td (Rates held steady) Tj ET", "<< /Font << /F1 5 0 R >> >>");
const std::string kScannedPdf = onePagePdf("0.2 0.4 0.8 rg 20 20 200 60 re f", "<< >>");

TEST(QtPdfTextExtractor, TakesTheTextLayerAndNothingFromPaintOrOtherBytes) {
  const QtPdfTextExtractor reader;
  EXPECT_EQ(reader.documentText(kTextPdf), "Rates held steady");
  EXPECT_EQ(reader.documentText(kScannedPdf), "");
  EXPECT_EQ(reader.documentText("plain words, not a document"), "");
  EXPECT_EQ(reader.documentText(""), "");
}

class ScratchDirectory {
public:
  ScratchDirectory() {
    std::string pattern = (fs::temp_directory_path() / "lv-pdf-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

TEST(QtPdfTextExtractor, AStoreCapturesATextPdfAndRefusesAScannedOne) {
  ScratchDirectory scratch;
  IntelligenceWorkbenchStore::Seams seams;
  seams.clock = std::make_shared<ManualClock>();
  seams.pdfText = std::make_shared<QtPdfTextExtractor>();
  IntelligenceWorkbenchStore store(scratch.path / "intelligence", seams);
  const auto writeFile = [&](const char *name, const std::string &bytes) {
    std::ofstream(scratch.path / name, std::ios::binary) << bytes;
    return scratch.path / name;
  };
  const EvidenceCapture capture = store.captureFile(writeFile("minutes.pdf", kTextPdf));
  EXPECT_EQ(capture.text, "Rates held steady");
  store.annotate(capture.id, "The committee held", "held steady", "observed");
  try {
    store.captureFile(writeFile("scan.PDF", kScannedPdf));
    ADD_FAILURE() << "a page without text was captured";
  } catch (const std::exception &error) {
    EXPECT_STREQ(error.what(), "PDF has no extractable text; OCR was not performed.");
  }
  const IntelligenceArchive archive = IntelligenceWorkbenchStore(scratch.path / "intelligence", seams).load();
  ASSERT_EQ(archive.captures.size(), 1u);
  EXPECT_EQ(archive.annotations.at(0).offset, 6);
}

} // namespace
} // namespace lv
