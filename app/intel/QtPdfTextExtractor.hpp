// The desktop's PDF reader behind the workbench's text-extraction seam: QtPdf.
#pragma once

#include "core/intel/PdfTextExtractor.hpp"

namespace lv {

// Reads the document from a private temporary file; pages are joined with one line break.
// Safe to call from any thread.
class QtPdfTextExtractor final : public PdfTextExtractor {
public:
  std::string documentText(std::string_view bytes) const override;
};

} // namespace lv
