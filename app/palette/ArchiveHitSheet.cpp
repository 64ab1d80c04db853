// The sheet over the palette that shows one archive hit's stored record.
#include "app/palette/ArchiveHitSheet.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds a fixed-size, window-modal dialog from one search hit: title and Close button on top, the
// category below, and the JSON in a read-only text area that fills the rest. The hit is read only
// while the constructor runs, each text being converted from UTF-8 by its length, so no terminator
// is needed.
QString hitText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

ArchiveHitSheet::ArchiveHitSheet(const ArchiveSearchHit &hit, QWidget *parent) : QDialog(parent) {
  setObjectName("archive_detail_sheet");
  setWindowTitle(hitText(hit.title));
  setWindowModality(Qt::WindowModal);
  setFixedSize(900, 650);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);

  auto *heading = new QHBoxLayout;
  QLabel *title = makeLabel(hitText(hit.title), systemFont(17, QFont::Normal), AppPalette::ice, this);
  title->setObjectName("archive_detail_title");
  title->setWordWrap(true);
  heading->addWidget(title, 1);
  auto *close = new QPushButton("Close", this);
  close->setObjectName("archive_detail_close");
  // Dialog buttons are auto-default otherwise, and Return would close the sheet.
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  heading->addWidget(close, 0, Qt::AlignVCenter);
  column->addLayout(heading);

  QLabel *category = makeLabel(hitText(hit.category) + QString::fromUtf8(" \u00B7 frozen local record"), AppType::caption(),
                               AppPalette::mutedText, this);
  category->setObjectName("archive_detail_category");
  column->addWidget(category);

  record_ = new QPlainTextEdit(this);
  record_->setObjectName("archive_detail_json");
  record_->setReadOnly(true);
  // Has to follow setReadOnly, which resets these flags; the keyboard flag lets the text be
  // selected without a mouse.
  record_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  record_->setFont(monospacedFont(12, QFont::Normal));
  // Keeps the record's own line breaks; long lines scroll sideways.
  record_->setLineWrapMode(QPlainTextEdit::NoWrap);
  record_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  record_->setPlainText(hitText(hit.json));
  column->addWidget(record_, 1);
}

} // namespace lv
