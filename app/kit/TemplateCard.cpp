// A clickable card of a fixed width on a faint rounded fill, and the wrapping shelf of such cards.
#include "app/kit/TemplateCard.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/kit/WrappingRowLayout.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

constexpr int kShelfSpacing = 12;

} // namespace

TemplateCard::TemplateCard(int width, int minimumHeight, QWidget *parent)
    : QAbstractButton(parent), stack_(new QVBoxLayout(this)), minimumHeight_(minimumHeight) {
  pressOnReturn(*this);
  setFixedWidth(width);
  setCursor(Qt::PointingHandCursor);
  stack_->setContentsMargins(14, 14, 14, 14);
  stack_->setSpacing(8);
}

void TemplateCard::finish() {
  for (QWidget *child : findChildren<QWidget *>())
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedHeight(std::max(minimumHeight_, stack_->totalHeightForWidth(width())));
}

void TemplateCard::paintEvent(QPaintEvent *) {
  SurfaceLook look;
  look.cornerRadius = 12;
  look.fill = white(0.06);
  look.stroke = white(0.08);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, QRectF(rect()), look);
  paintFocusRing(painter, *this, look.cornerRadius);
}

TemplateShelf::TemplateShelf(QWidget *parent) : QWidget(parent), row_(new WrappingRowLayout(kShelfSpacing, kShelfSpacing, this)) {
  row_->setContentsMargins(0, 2, 0, 2);
  row_->setTopAligned(true);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void TemplateShelf::addCard(TemplateCard *card) {
  card->setParent(this);
  row_->addWidget(card);
  card->show();
}

void TemplateShelf::clear() {
  while (QLayoutItem *item = row_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

int TemplateShelf::cardCount() const { return row_->count(); }

} // namespace lv
