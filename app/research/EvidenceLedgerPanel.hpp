// The desk's evidence ledger: up to eight captured evidence lines under a six-column heading, or the
// call to run research while there are none.
#pragma once

#include "app/research/DeskReadoutValues.hpp"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;

namespace lv {

// A column heading of the desk's tables: the title upper-cased in the section label style, in a
// frame `width` wide (wider where the title needs it), or stretching over what is left when there is no width.
QLabel *tableHeader(const QString &title, std::optional<int> width, Qt::Alignment alignment, QWidget *parent);
// The width a column heading needs whole, in the headings' upper-case tracked type.
int headerWidth(const QString &title);

// Read-only; changes its body only when handed different rows, and then keeps its lines, each
// showing its new row in place.
class EvidenceLedgerPanel : public QWidget {
  Q_OBJECT
public:
  explicit EvidenceLedgerPanel(QWidget *parent = nullptr);
  bool setRows(const std::vector<EvidenceLedgerRow> &rows);
  const std::vector<EvidenceLedgerRow> &rows() const { return rows_; }
  // "<n> captured rows"; hidden while there are no rows.
  QLabel *countLabel() const { return count_; }
  // Null while there are rows.
  QLabel *emptyText() const { return empty_; }
  // The cells of one shown line, in column order (the Source cell gives domain then source).
  std::vector<QLabel *> lineCells(std::size_t index) const;
  std::size_t lineCount() const { return lines_.size(); }

private:
  void build();
  // The heading line of the table, without lines.
  static QWidget *makeTable();
  void dropBody();

  std::vector<EvidenceLedgerRow> rows_;
  bool built_ = false;
  QLabel *count_ = nullptr;
  QLabel *empty_ = nullptr;
  QWidget *body_ = nullptr;
  QWidget *table_ = nullptr;
  std::vector<QWidget *> lines_; // the lines shown, in order
  std::vector<QWidget *> made_;  // every line of the table, shown or waiting
};

} // namespace lv
