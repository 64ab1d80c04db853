// The factor experiment panel: the protocol form and freeze button, the protocol and split pickers,
// the rows import and the list of every retained trial.
#pragma once

#include <QWidget>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace lv {

class LabLineList;
class ResearchLabController;

class FactorExperimentPanel final : public QWidget {
  Q_OBJECT
public:
  FactorExperimentPanel(ResearchLabController &lab, QWidget *parent = nullptr);

  QPushButton *freezeButton() const { return freeze_; }
  QPushButton *importButton() const { return import_; }
  QComboBox *protocolPicker() const { return protocol_; }
  LabLineList *trialList() const { return trials_; }

  // Re-reads the controller; the protocol items and trial lines are rebuilt only after a reload.
  void refresh();

private:
  void importRows();

  ResearchLabController &lab_;
  QLineEdit *hypothesis_ = nullptr;
  QComboBox *factor_ = nullptr;
  QLineEdit *trainEnd_ = nullptr;
  QLineEdit *validationEnd_ = nullptr;
  QLineEdit *testEnd_ = nullptr;
  QLineEdit *dataSource_ = nullptr;
  QLineEdit *rights_ = nullptr;
  QLineEdit *pit_ = nullptr;
  QPushButton *freeze_ = nullptr;
  QComboBox *protocol_ = nullptr;
  QComboBox *split_ = nullptr;
  QPushButton *import_ = nullptr;
  LabLineList *trials_ = nullptr;
  std::uint64_t shownArchive_ = UINT64_MAX;
};

} // namespace lv
