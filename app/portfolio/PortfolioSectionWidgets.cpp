// Small widget helpers the two portfolio sections share.
#include "app/portfolio/PortfolioSectionWidgets.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QWidget>

namespace lv {

// Makes and updates the caption and error labels, rebuilt lists and text fields of the portfolio
// sections. An error line starts hidden and empty, and showSectionError then drives its text and
// visibility from one optional. clearSectionLayout empties a layout before it is filled again.
QLabel *sectionCaption(const std::string &text, QWidget *parent, bool selectable) {
  QLabel *label = makeLabel(QString::fromStdString(text), AppType::caption(), AppPalette::mutedText, parent);
  label->setWordWrap(true);
  if (selectable)
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

QLabel *sectionErrorLine(QWidget *parent) {
  QLabel *label = makeLabel(QString(), AppType::caption(), AppPalette::danger, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->hide();
  return label;
}

void showSectionError(QLabel *line, const std::optional<std::string> &error) {
  line->setText(error ? QString::fromStdString(*error) : QString());
  // Visibility follows the optional, not the text, so a present but empty string still shows the
  // line.
  line->setVisible(error.has_value());
}

void clearSectionLayout(QLayout *layout) {
  while (QLayoutItem *item = layout->takeAt(0)) {
    // Later: the widget may be the button whose click is being handled.
    if (QWidget *widget = item->widget()) {
      // Hidden at once, because deleteLater leaves the widget in place until the event loop runs
      // again.
      widget->hide();
      widget->deleteLater();
    }
    else if (QLayout *inner = item->layout())
      clearSectionLayout(inner);
    // takeAt passed ownership here. For a nested layout the item is that layout, so it is emptied
    // first.
    delete item;
  }
}

void syncSectionField(QLineEdit *field, const std::string &text) {
  const QString shown = QString::fromStdString(text);
  if (field->text() != shown)
    field->setText(shown);
}

} // namespace lv
