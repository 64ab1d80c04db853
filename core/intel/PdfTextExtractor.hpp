// The seam to the desktop's PDF reader, which lives in the app half.
#pragma once

#include <string>
#include <string_view>

namespace lv {

class PdfTextExtractor {
public:
  virtual ~PdfTextExtractor() = default;
  // The text of every page of the document in `bytes`, in the reader's order with its page
  // separators; empty when the document cannot be opened or carries no text. Thread-safe.
  virtual std::string documentText(std::string_view bytes) const = 0;
};

} // namespace lv
