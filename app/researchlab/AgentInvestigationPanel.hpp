// The agent investigation panel: provider, investigate and cancel, and every report of the chosen run.
#pragma once

#include <QLabel>
#include <QUrl>
#include <QWidget>

#include <cstdint>

class QComboBox;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace lv {

class ResearchLabController;
class UrlOpener;

// A cited fact's source, opened through the desktop seam (which opens only http and https).
class LabFactLink final : public QLabel {
  Q_OBJECT
public:
  LabFactLink(const QString &text, QUrl url, UrlOpener &opener, QWidget *parent = nullptr);
  const QUrl &url() const { return url_; }
  void activate();

protected:
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  QUrl url_;
  UrlOpener &opener_;
};

class AgentInvestigationPanel final : public QWidget {
  Q_OBJECT
public:
  AgentInvestigationPanel(ResearchLabController &lab, QWidget *parent = nullptr);

  QPushButton *investigateButton() const { return investigate_; }
  QPushButton *cancelButton() const { return cancel_; }
  QProgressBar *progress() const { return progress_; }
  QWidget *reportArea() const { return reports_; }

  // Re-reads the controller; report blocks are rebuilt only when the reports or runs changed.
  void refresh();

private:
  void rebuildReports();

  ResearchLabController &lab_;
  QComboBox *provider_ = nullptr;
  QPushButton *investigate_ = nullptr;
  QProgressBar *progress_ = nullptr;
  QPushButton *cancel_ = nullptr;
  QVBoxLayout *reportColumn_ = nullptr;
  QWidget *reports_ = nullptr;
  std::uint64_t shownReports_ = UINT64_MAX;
  std::uint64_t shownRuns_ = UINT64_MAX;
};

} // namespace lv
