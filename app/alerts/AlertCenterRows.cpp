// The alert center's rows: one rule with its latest check, and one journaled trigger.
#include "app/alerts/AlertCenterRows.hpp"

#include "app/alerts/AlertCenterTexts.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

namespace {

QString alertQt(const std::string &text) { return QString::fromStdString(text); }

// A plain 26 × 26 symbol button.
QToolButton *alertSymbolButton(const QString &symbol, const QColor &color, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFixedSize(26, 26);
  button->setIconSize(QSize(16, 16));
  button->setIcon(QIcon(symbolPixmap(symbol, 16, color, SymbolWeight::regular, button->devicePixelRatioF())));
  button->setStyleSheet("QToolButton { border: none; background: transparent; }");
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

} // namespace

AlertRuleRow::AlertRuleRow(QWidget *parent) : QWidget(parent) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(12, 12, 12, 12);
  stack->setSpacing(6);

  auto *header = new QHBoxLayout();
  header->setSpacing(12);
  ticker_ = makeLabel(QString(), systemFont(14, QFont::DemiBold), AppPalette::ice, this);
  ruleLine_ = makeLabel(QString(), monospacedFont(12, QFont::Medium), AppPalette::ocean, this);
  status_ = new InsightTag(QString(), AppPalette::success, std::nullopt, TagStyle::solid, std::nullopt, this);
  rearm_ = new PremiumButton("Re-arm", PremiumGhostButtonStyle{}, this);
  chart_ = alertSymbolButton("chart.line.uptrend.xyaxis", AppPalette::ocean, this);
  delete_ = alertSymbolButton("trash", AppPalette::mutedText, this);
  header->addWidget(ticker_, 0, Qt::AlignVCenter);
  header->addWidget(ruleLine_, 0, Qt::AlignVCenter);
  header->addStretch(1);
  header->addWidget(status_, 0, Qt::AlignVCenter);
  header->addWidget(rearm_, 0, Qt::AlignVCenter);
  header->addWidget(chart_, 0, Qt::AlignVCenter);
  header->addWidget(delete_, 0, Qt::AlignVCenter);
  stack->addLayout(header);

  checkLine_ = makeLabel(QString(), systemFont(11, QFont::Normal), AppPalette::mutedText, this);
  stack->addWidget(checkLine_);
  note_ = new LineLimitedLabel(QString(), 2, this);
  note_->setTextFormat(Qt::PlainText);
  styleLabel(note_, systemFont(11, QFont::Normal), withOpacity(AppPalette::ice, 0.7));
  stack->addWidget(note_);

  connect(rearm_, &QAbstractButton::clicked, this, [this] { emit rearmRequested(rule_); });
  connect(chart_, &QAbstractButton::clicked, this, [this] { emit chartRequested(rule_); });
  connect(delete_, &QAbstractButton::clicked, this, [this] { emit deleteRequested(rule_); });
}

void AlertRuleRow::present(const PriceAlert &rule, const std::optional<AlertCheckRecord> &check) {
  rule_ = rule;
  const QString ticker = alertQt(rule.ticker);
  ticker_->setText(ticker);
  ruleLine_->setText(alertQt(alertRuleLine(rule)));

  const bool active = rule.status == "active";
  status_->setText(QString::fromStdString(rule.status).toUpper());
  if (status_->tint() != (active ? AppPalette::success : AppPalette::ember)) {
    auto *tag = new InsightTag(status_->text(), active ? AppPalette::success : AppPalette::ember, std::nullopt,
                               TagStyle::solid, std::nullopt, this);
    static_cast<QHBoxLayout *>(layout()->itemAt(0)->layout())->replaceWidget(status_, tag);
    status_->deleteLater();
    status_ = tag;
  }
  rearm_->setVisible(rule.status == "triggered");
  rearm_->setObjectName("rearm_alert_" + ticker);
  chart_->setToolTip(("Open " + ticker + " chart").toHtmlEscaped());
  chart_->setAccessibleName("Open " + ticker + " chart");
  delete_->setAccessibleName("Delete alert for " + ticker);
  delete_->setObjectName("delete_price_alert_" + ticker);

  const AlertCheckLine line = alertCheckLine(rule, check);
  failed_ = check && check->error;
  checkLine_->setVisible(line.kind != AlertCheckLineKind::none);
  checkLine_->setText(alertQt(line.text));
  checkLine_->setWordWrap(line.kind == AlertCheckLineKind::failed);
  QPalette colours = checkLine_->palette();
  colours.setColor(QPalette::WindowText, line.kind == AlertCheckLineKind::failed ? AppPalette::danger : AppPalette::mutedText);
  checkLine_->setPalette(colours);

  note_->setVisible(!rule.note.empty());
  note_->setText(alertQt(rule.note));
  update();
}

void AlertRuleRow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.fillPath(shape, AppSurface::s1);
  painter.setPen(QPen(failed_ ? withOpacity(AppPalette::danger, 0.4) : AppSurface::border, 1));
  painter.drawPath(shape);
}

AlertHistoryRow::AlertHistoryRow(QWidget *parent) : QWidget(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new SymbolView("bell.fill", 14, AppPalette::ember, SymbolWeight::regular, this), 0, Qt::AlignTop);
  auto *texts = new QVBoxLayout();
  texts->setSpacing(2);
  eventLine_ = makeLabel(QString(), systemFont(12, QFont::DemiBold), AppPalette::ice, this);
  deliveryLine_ = makeLabel(QString(), systemFont(11, QFont::Normal), AppPalette::ember, this);
  deliveryLine_->setWordWrap(true);
  texts->addWidget(eventLine_);
  texts->addWidget(deliveryLine_);
  row->addLayout(texts, 1);
}

void AlertHistoryRow::present(const AlertTriggerEvent &event) {
  event_ = event;
  eventLine_->setText(alertQt(alertEventLine(event)));
  deliveryLine_->setText(alertQt(alertDeliveryLine(event)));
  QPalette colours = deliveryLine_->palette();
  colours.setColor(QPalette::WindowText, event.notificationStatus == "delivered" ? AppPalette::mutedText : AppPalette::ember);
  deliveryLine_->setPalette(colours);
}

} // namespace lv
