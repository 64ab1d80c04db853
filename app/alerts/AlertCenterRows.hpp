// The alert center's lists: the rules with their latest checks, and the journaled triggers. Each list
// is one widget that paints its rows and computes its own height, so a new snapshot costs one layout
// pass instead of a cascade of nested label queries.
#pragma once

#include "core/alerts/AlertRecords.hpp"
#include "core/records/PriceAlert.hpp"

#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QToolButton;

namespace lv {

class PremiumButton;

// Layouts kept for the two widths a scroll area asks at, with and without its scroll bar.
template <class Layout> class TwoWidthLayouts {
public:
  Layout *find(int width) {
    for (Layout &kept : kept_)
      if (kept.width == width)
        return &kept;
    return nullptr;
  }
  // A fresh layout for `width` in place of the older of the two.
  Layout &fresh(int width) {
    Layout &laid = kept_[next_];
    next_ = (next_ + 1) % kept_.size();
    laid = Layout{};
    laid.width = width;
    return laid;
  }
  void clear() { kept_ = {}; }

private:
  std::array<Layout, 2> kept_;
  std::size_t next_ = 0;
};

// One rule as shown: its texts, its status tag and its three buttons (children of the list).
// Kept across snapshots by rule id; present() updates it in place.
class AlertRuleRow final {
public:
  const PriceAlert &rule() const { return rule_; }
  bool showsFailure() const { return failed_; }
  const QString &statusText() const { return statusText_; }
  const QColor &statusTint() const { return statusTint_; }
  const QString &checkText() const { return checkText_; }
  bool showsCheck() const { return hasCheck_; }
  const QColor &checkColour() const { return checkColour_; }
  PremiumButton *rearmButton() const { return rearm_; }
  QToolButton *chartButton() const { return chart_; }
  QToolButton *deleteButton() const { return delete_; }

private:
  friend class AlertRuleList;
  // True when anything drawn or its height changed.
  bool present(const PriceAlert &rule, const std::optional<AlertCheckRecord> &check);

  PriceAlert rule_;
  bool presented_ = false;
  bool failed_ = false;
  QString ticker_;
  QString ruleLine_;
  QString statusText_;
  QColor statusTint_;
  bool hasCheck_ = false;
  bool checkWraps_ = false;
  QString checkText_;
  QColor checkColour_;
  QString note_;
  // Measured once per text: whether a line fits, and so the row's height, depends on them.
  qreal tickerAdvance_ = 0;
  qreal ruleAdvance_ = 0;
  qreal checkAdvance_ = 0;
  qreal noteAdvance_ = 0;
  PremiumButton *rearm_ = nullptr;
  QToolButton *chart_ = nullptr;
  QToolButton *delete_ = nullptr;
  QSize rearmSize_;

  // Where the row sits and its wrapped lines at one width.
  struct Lines {
    int top = 0;
    int height = 0;
    // The rule's summary under the header, wrapped, when it does not fit beside the ticker.
    QStringList rule;
    QStringList check;
    QStringList note;
  };
};

// The rule rows stacked 12 apart, each filled with AppSurface.s1 and outlined in the border colour,
// or in danger while its latest check failed.
class AlertRuleList final : public QWidget {
  Q_OBJECT
public:
  explicit AlertRuleList(QWidget *parent = nullptr);
  ~AlertRuleList() override;

  void present(const std::vector<PriceAlert> &rules, const std::map<std::string, AlertCheckRecord> &checks);
  const std::vector<AlertRuleRow *> &rows() const { return order_; }
  // The texts of row `index` as drawn at the current width: the rule's summary, the check and the
  // note, line by line (a line cut short ends in an ellipsis).
  QStringList shownLines(std::size_t index) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

signals:
  void rearmRequested(const PriceAlert &rule);
  void chartRequested(const PriceAlert &rule);
  void deleteRequested(const PriceAlert &rule);

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  std::unique_ptr<AlertRuleRow> makeRow();
  // Where the row's texts start and end beside its ticker, status tag and buttons.
  int headerTextRight(const AlertRuleRow &row, int width) const;
  void dropRow(std::unique_ptr<AlertRuleRow> row);
  struct Layout {
    int width = -1;
    int height = 0;
    std::vector<AlertRuleRow::Lines> rows;
  };
  // Heights and wrapped lines for a width; cached until the rows change.
  Layout &layOut(int width) const;
  void placeButtons();

  std::map<std::string, std::unique_ptr<AlertRuleRow>> byId_;
  std::vector<AlertRuleRow *> order_;
  mutable TwoWidthLayouts<Layout> layouts_;
  int headerHeight_ = 26;
};

// One trigger as shown: the event line and the delivery line (muted only for "delivered").
struct AlertHistoryRow {
  AlertTriggerEvent event;
  QString eventText;
  QString deliveryText;
  QColor deliveryColour;
  // Measured once per text, so a relayout shapes only the delivery lines that do not fit.
  qreal deliveryAdvance = 0;
  bool operator==(const AlertHistoryRow &) const = default;
};

// The triggers stacked 12 apart, each a bell beside its two lines; the delivery line wraps.
class AlertHistoryList final : public QWidget {
  Q_OBJECT
public:
  explicit AlertHistoryList(QWidget *parent = nullptr);

  void present(const std::vector<AlertTriggerEvent> &events, std::size_t shown);
  const std::vector<AlertHistoryRow> &rows() const { return rows_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  struct Layout {
    int width = -1;
    int height = 0;
    std::vector<int> tops;
    std::vector<QStringList> deliveryLines;
  };
  // Tops and wrapped delivery lines for a width; cached until the rows change.
  const Layout &layOut(int width) const;

  std::vector<AlertHistoryRow> rows_;
  mutable TwoWidthLayouts<Layout> layouts_;
  mutable int lastWidth_ = -1;
};

} // namespace lv
