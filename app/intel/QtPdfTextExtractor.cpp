// The desktop's PDF reader behind the workbench's text-extraction seam: QtPdf.
#include "app/intel/QtPdfTextExtractor.hpp"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryFile>

#include <mutex>

namespace lv {

std::string QtPdfTextExtractor::documentText(std::string_view bytes) const {
  // The PDF engine underneath keeps global state; one document at a time.
  static std::mutex engine;
  std::lock_guard lock(engine);
  QTemporaryFile file;
  if (!file.open() || file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
      !file.flush())
    return {};
  QPdfDocument document(nullptr);
  if (document.load(file.fileName()) != QPdfDocument::Error::None || document.status() != QPdfDocument::Status::Ready)
    return {};
  QString text;
  for (int page = 0; page < document.pageCount(); ++page) {
    if (page > 0)
      text += QLatin1Char('\n');
    text += document.getAllText(page).text();
  }
  if (text.trimmed().isEmpty())
    return {};
  return text.toStdString();
}

} // namespace lv
