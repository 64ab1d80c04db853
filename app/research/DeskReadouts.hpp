// The research desk's read-outs as one unit: the trust and quick-view strips, the lead thesis, the
// evidence ledger and the status rail, made for the desk's slots and refreshed from the stores.
#pragma once

#include "app/research/DeskReadoutValues.hpp"

#include <QObject>

#include <cstdint>

class QWidget;

namespace lv {

class AppCoordinator;
class EvidenceLedgerPanel;
class LeadThesisStrip;
class ReadoutTileRow;
class StatusRailPanel;

class DeskReadouts : public QObject {
  Q_OBJECT
public:
  // The widgets are made under `parent` and placed by the desk.
  DeskReadouts(const AppCoordinator &coordinator, QWidget *parent);

  // Re-reads the research, portfolio and world-intelligence stores; returns how many panels
  // changed (none when every figure is what they show). The quote cards follow the chart store on their own.
  int refresh();

  ReadoutTileRow *trustStrip() const { return trust_; }
  ReadoutTileRow *quickViewStrip() const { return quickView_; }
  LeadThesisStrip *leadThesisStrip() const { return leadThesis_; }
  EvidenceLedgerPanel *evidenceLedger() const { return ledger_; }
  StatusRailPanel *statusRail() const { return rail_; }

private:
  const AppCoordinator &coordinator_;
  ReadoutTileRow *trust_;
  ReadoutTileRow *quickView_;
  LeadThesisStrip *leadThesis_;
  EvidenceLedgerPanel *ledger_;
  StatusRailPanel *rail_;
  // The evidence counts walk every item's text, so they are kept until the recommendations change:
  // one past the write count they were made from, 0 before the first.
  std::uint64_t countedWrites_ = 0;
  DeskEvidenceCounts counts_;
};

} // namespace lv
