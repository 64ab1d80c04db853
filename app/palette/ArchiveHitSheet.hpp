// The sheet over the palette that shows one archive hit's stored record.
#pragma once

#include "core/search/ArchiveSearchResult.hpp"

#include <QDialog>

class QPlainTextEdit;

namespace lv {

// 900 × 650, window-modal over the palette: the hit's title and a Close button, its category as a
// "frozen local record", and its JSON, selectable and copyable. Closing it in any way emits finished().
class ArchiveHitSheet final : public QDialog {
  Q_OBJECT
public:
  ArchiveHitSheet(const ArchiveSearchHit &hit, QWidget *parent);
  QPlainTextEdit *recordText() const { return record_; }

private:
  QPlainTextEdit *record_ = nullptr;
};

} // namespace lv
