// The alert center's rows: one rule with its latest check, and one journaled trigger.
#pragma once

#include "core/alerts/AlertRecords.hpp"
#include "core/records/PriceAlert.hpp"

#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace lv {

class InsightTag;
class LineLimitedLabel;
class PremiumButton;

// Filled with AppSurface.s1 and outlined in the border colour, or in danger while the latest check
// failed. Set again with present() whenever the rule or its check changes; the widgets stay.
class AlertRuleRow final : public QWidget {
  Q_OBJECT
public:
  explicit AlertRuleRow(QWidget *parent = nullptr);

  void present(const PriceAlert &rule, const std::optional<AlertCheckRecord> &check);
  const PriceAlert &rule() const { return rule_; }
  bool showsFailure() const { return failed_; }

  QLabel *tickerLabel() const { return ticker_; }
  QLabel *ruleLabel() const { return ruleLine_; }
  InsightTag *statusTag() const { return status_; }
  PremiumButton *rearmButton() const { return rearm_; }
  QToolButton *chartButton() const { return chart_; }
  QToolButton *deleteButton() const { return delete_; }
  QLabel *checkLabel() const { return checkLine_; }
  LineLimitedLabel *noteLabel() const { return note_; }

signals:
  void rearmRequested(const PriceAlert &rule);
  void chartRequested(const PriceAlert &rule);
  void deleteRequested(const PriceAlert &rule);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  PriceAlert rule_;
  bool failed_ = false;
  QLabel *ticker_;
  QLabel *ruleLine_;
  InsightTag *status_;
  PremiumButton *rearm_;
  QToolButton *chart_;
  QToolButton *delete_;
  QLabel *checkLine_;
  LineLimitedLabel *note_;
};

// A bell, the event line and the delivery line (muted only for the exact status "delivered").
class AlertHistoryRow final : public QWidget {
  Q_OBJECT
public:
  explicit AlertHistoryRow(QWidget *parent = nullptr);

  void present(const AlertTriggerEvent &event);
  const AlertTriggerEvent &event() const { return event_; }
  QLabel *eventLabel() const { return eventLine_; }
  QLabel *deliveryLabel() const { return deliveryLine_; }

private:
  AlertTriggerEvent event_;
  QLabel *eventLine_;
  QLabel *deliveryLine_;
};

} // namespace lv
