// The Timelines tab: the archive's sourced events under the vertical and text filters, their import and the chart hand-off.
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/intel/IntelligenceWorkbenchView.hpp"
#include "app/intel/WorkbenchLazyColumn.hpp"
#include "app/intel/WorkbenchTexts.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/settings/Sidebar.hpp"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lv {

namespace {

struct TimelineVerticalChoice {
  const char *label;
  const char *value;
};

constexpr std::array<TimelineVerticalChoice, 8> kTimelineVerticals{{{"All", "all"},
                                                                    {"News", "news"},
                                                                    {"Macro", "macro"},
                                                                    {"Whale", "whale"},
                                                                    {"Prediction", "prediction"},
                                                                    {"Geopolitical", "geopolitical"},
                                                                    {"Maritime", "maritime"},
                                                                    {"Scenario", "scenario"}}};

// The hand-off runs as its own task; the screen may be gone once the sidebar changes.
Async<void> reviewTimelineTicker(AppCoordinator &coordinator, std::string ticker) {
  co_await openChartTicker(coordinator, std::move(ticker));
  coordinator.selectedSidebar.set(SidebarItem::charts);
}

class TimelineTab : public QWidget {
public:
  explicit TimelineTab(IntelligenceWorkbenchView &view) : view_(view) {
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto *heading = new QLabel("Intelligence timelines", this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto *row = new QHBoxLayout();
    vertical_ = new QComboBox(this);
    vertical_->setAccessibleName("Vertical");
    for (const TimelineVerticalChoice &choice : kTimelineVerticals)
      vertical_->addItem(choice.label, QString(choice.value));
    vertical_->setCurrentIndex(vertical_->findData(QString::fromStdString(view_.form().vertical)));
    query_ = new QLineEdit(QString::fromStdString(view_.form().query), this);
    query_->setPlaceholderText("Filter title, ticker, region or source");
    auto *importButton = new QPushButton("Import sourced events JSON", this);
    auto *exportButton = new QPushButton("Export workbench", this);
    row->addWidget(vertical_);
    row->addWidget(query_, 1);
    row->addWidget(importButton);
    row->addWidget(exportButton);
    layout->addLayout(row);
    auto *note = workbenchPlainLabel(
        "Imported or configured provider observations only. Prediction probabilities and scenario assumptions are "
        "distinct from observed facts. Whale transfers do not infer investor intent; maritime/geopolitical events do "
        "not imply a market impact.",
        this, true);
    note->setStyleSheet("color: palette(mid);");
    layout->addWidget(note);
    column_ = new WorkbenchLazyColumn([this](int key, QWidget *parent) { return eventBox(key, parent); },
                                      [this](int key) { return estimatedHeight(key); }, 12, this);
    layout->addWidget(column_, 1);

    connect(vertical_, &QComboBox::currentIndexChanged, this, [this] {
      view_.form().vertical = vertical_->currentData().toString().toStdString();
      refilter();
    });
    connect(query_, &QLineEdit::textEdited, this, [this](const QString &text) {
      view_.form().query = text.toStdString();
      refilter();
    });
    connect(importButton, &QPushButton::clicked, this, [this] { importEvents(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { view_.exportArchive(); });
    view_.addRefresh([this] { refresh(); });
  }

protected:
  void showEvent(QShowEvent *event) override {
    QWidget::showEvent(event);
    if (stale_)
      refresh();
  }

private:
  // A hidden tab only notes that its list is behind; it catches up when shown.
  void refresh() {
    if (!isVisible()) {
      stale_ = shownGeneration_ != view_.archiveGeneration();
      // The column's rows are places in the old copy; none may outlive it.
      if (stale_ && !column_->rows().empty()) {
        column_->forgetRows();
        column_->setRows({});
      }
      return;
    }
    stale_ = false;
    if (shownGeneration_ == view_.archiveGeneration())
      return;
    shownGeneration_ = view_.archiveGeneration();
    lineSpacing_ = QFontMetrics(font()).lineSpacing();
    const auto &events = view_.archive().events;
    searchTexts_.clear();
    searchTexts_.reserve(events.size());
    for (const IntelligenceEvent &event : events)
      searchTexts_.push_back(timelineSearchText(event));
    column_->forgetRows();
    refilter();
  }

  // One linear pass over the events against the texts lowered once per archive copy.
  void refilter() {
    if (shownGeneration_ != view_.archiveGeneration()) {
      stale_ = true;
      if (isVisible())
        refresh();
      return;
    }
    const auto &events = view_.archive().events;
    const std::string &vertical = view_.form().vertical;
    const std::string &query = view_.form().query;
    const QString needle = QLocale().toLower(QString::fromStdString(query));
    std::vector<int> shown;
    for (std::size_t index = 0; index < events.size(); ++index) {
      if (!timelineVerticalShows(events[index], vertical))
        continue;
      if (!query.empty() && !searchTexts_[index].contains(needle))
        continue;
      shown.push_back(static_cast<int>(index));
    }
    column_->setRows(std::move(shown));
  }

  // Called for every shown row that was never built, so it counts lines and parses nothing.
  int estimatedHeight(int key) const {
    const IntelligenceEvent &event = view_.archive().events[static_cast<std::size_t>(key)];
    int lines = 3 + static_cast<int>(event.measures.size()) + static_cast<int>(event.detail.size() / 90);
    if (event.dateBasis)
      ++lines;
    if (event.vertical == IntelligenceVertical::macro)
      ++lines;
    if (event.ticker)
      lines += 2;
    return lines * (lineSpacing_ + 6) + 24;
  }

  // Short caption lines are not wrapped, which spares their measuring at every width.
  static QLabel *oneLineCaption(const std::string &text, QWidget *parent) {
    QLabel *label = workbenchPlainLabel(text, parent, true);
    label->setWordWrap(false);
    return label;
  }

  QWidget *eventBox(int key, QWidget *parent) {
    const IntelligenceEvent &event = view_.archive().events[static_cast<std::size_t>(key)];
    auto *box = new QGroupBox(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(6);
    auto *top = new QHBoxLayout();
    auto *title = workbenchPlainLabel(event.title, box);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    top->addWidget(title, 1);
    top->addWidget(oneLineCaption(std::string(toRaw(event.vertical)), box), 0, Qt::AlignTop);
    layout->addLayout(top);
    layout->addWidget(oneLineCaption(observationLine(event), box));
    if (event.dateBasis) {
      auto *basis = workbenchPlainLabel("Date basis: " + *event.dateBasis, box, true);
      basis->setStyleSheet("color: palette(mid);");
      layout->addWidget(basis);
    }
    layout->addWidget(workbenchPlainLabel(event.detail, box));
    // The measure lines and the surprise share one caption label: fewer widgets to build per box.
    std::string figures;
    for (const IntelligenceMeasure &measure : event.measures)
      figures += (figures.empty() ? "" : "\n") + measureLine(measure);
    const std::string surprise = surpriseLine(event);
    if (!surprise.empty())
      figures += (figures.empty() ? "" : "\n") + surprise;
    if (!figures.empty())
      layout->addWidget(oneLineCaption(figures, box));
    if (workbenchUrlParses(event.sourceURL))
      layout->addWidget(workbenchLink(QString::fromStdString(event.sourceName),
                                      QUrl(QString::fromStdString(event.sourceURL)), view_, box));
    if (event.ticker) {
      auto *review = new QPushButton("Review ticker in chart", box);
      AppCoordinator &coordinator = view_.coordinator();
      connect(review, &QPushButton::clicked, box, [&coordinator, ticker = *event.ticker] {
        coordinator.tasks().spawn(reviewTimelineTicker(coordinator, ticker));
      });
      layout->addWidget(review, 0, Qt::AlignLeft);
    }
    return box;
  }

  void importEvents() {
    const std::optional<QString> chosen =
        fileDialogsOf(view_.coordinator().dependencies()).openFileName(this, "JSON (*.json)");
    if (!chosen || chosen->isEmpty())
      return;
    const std::filesystem::path file = chosen->toStdString();
    std::shared_ptr<IntelligenceWorkbenchStore> store = view_.store();
    // The read and the decoding run inside the operation; a failure of either never reaches the store.
    view_.perform([store, file](const CancelToken &) {
      const std::vector<IntelligenceEvent> events = decodeImportOfAnySize(
          file, [](const std::string &bytes) { return decodeJsonText<std::vector<IntelligenceEvent>>(bytes); });
      store->importEvents(events);
    });
  }

  IntelligenceWorkbenchView &view_;
  QComboBox *vertical_ = nullptr;
  QLineEdit *query_ = nullptr;
  WorkbenchLazyColumn *column_ = nullptr;
  std::vector<QString> searchTexts_;
  int lineSpacing_ = 16;
  std::uint64_t shownGeneration_ = static_cast<std::uint64_t>(-1);
  bool stale_ = true;
};

} // namespace

QWidget *makeWorkbenchTimelineTab(IntelligenceWorkbenchView &view) { return new TimelineTab(view); }

} // namespace lv
