// One-line text entries in a dark rounded well: the plain field and the secure field for secrets.
#include "app/kit/PremiumTextField.hpp"

#include "app/kit/KitImages.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lv {

namespace {

constexpr int kFieldSymbolSize = 16;

} // namespace

PremiumTextField::PremiumTextField(const QString &title, const QString &placeholder, const QString &text,
                                   std::optional<QString> icon, std::optional<QString> hint, QWidget *parent)
    : QWidget(parent) {
  well_ = new FieldWell(8);
  auto *row = new QHBoxLayout(well_);
  row->setContentsMargins(12, 11, 12, 11);
  row->setSpacing(10);
  if (icon) {
    symbol_ = new SymbolView(*icon, kFieldSymbolSize, well_->look().glyph, SymbolWeight::regular, well_);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    connect(well_, &FieldWell::lookChanged, symbol_, [this] { symbol_->setColor(well_->look().glyph); });
  }
  edit_ = new QLineEdit(well_);
  edit_->setFrame(false);
  edit_->setPlaceholderText(placeholder);
  edit_->setFont(systemFont(14, QFont::Normal));
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text, AppPalette::ice);
  palette.setColor(QPalette::PlaceholderText, AppPalette::mutedText);
  edit_->setPalette(palette);
  edit_->setAccessibleName(title);
  edit_->setText(text);
  edit_->installEventFilter(this);
  row->addWidget(edit_, 1);
  connect(edit_, &QLineEdit::textChanged, this, &PremiumTextField::textChanged);

  field_ = new PremiumField(title, hint, well_, this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(field_);
  setAccessibleName(title);
  setFocusProxy(edit_);
}

QString PremiumTextField::text() const { return edit_->text(); }

void PremiumTextField::setText(const QString &text) {
  if (edit_->text() != text)
    edit_->setText(text);
}

bool PremiumTextField::eventFilter(QObject *watched, QEvent *event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    well_->setFocused(event->type() == QEvent::FocusIn);
  return QWidget::eventFilter(watched, event);
}

PremiumSecureField::PremiumSecureField(const QString &title, const QString &placeholder, const QString &text,
                                       std::optional<QString> icon, std::optional<QString> hint, QWidget *parent)
    : PremiumTextField(title, placeholder, text, std::move(icon), std::move(hint), parent) {
  lineEdit()->setEchoMode(QLineEdit::Password);
  lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                  Qt::ImhNoAutoUppercase);
}

} // namespace lv
