// The study library: the editor of a chart store's study list, with a computed preview of every shown
// entry and the study preset file's export and import.
#pragma once

#include "core/charts/ChartRenderer.hpp"
#include "core/charts/ChartStudyConfig.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <QGroupBox>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class ChartStore;

inline constexpr std::string_view kStudyTickerInvalidMessage =
    "Not a ticker symbol: use 1 to 16 letters, digits or . ^ = - (for example AAPL, BRK.B, ^GSPC, BTC-USD).";

// The kinds whose title contains `search` (case ignored, in the user's locale), in kind order; all of
// them for an empty search.
std::vector<ChartStudyKind> studyKindsMatching(const std::string &search);

// Edits `store.selectedStudies` and keeps nothing of the list itself; the editor values live and die
// with the panel. Previews are recomputed when the store changes (and only when an entry, the
// displayed candles, the comparison candles or the renderer did), so they follow the replay cursor.
// The ticker search always acts on the coordinator's own chart store.
class ChartStudyLibraryView final : public QGroupBox {
  Q_OBJECT
public:
  ChartStudyLibraryView(ChartStore &store, AppCoordinator &coordinator, bool showTickerSearch = true,
                        QWidget *parent = nullptr);
  ~ChartStudyLibraryView() override;

  // Re-reads the store now.
  void refresh();

  // The panel's operations, as its buttons run them.
  void addStudy();
  void exportPreset();
  void importPreset();
  void submitTickerSearch();

  ChartStudyKind kind() const { return editor_.kind; }
  // As the user picking it in the "Study" picker.
  void pickKind(ChartStudyKind kind);
  const ChartStudyConfig &editorValues() const { return editor_; }
  const std::optional<std::string> &error() const { return error_; }
  // The kinds the picker lists now.
  const std::vector<ChartStudyKind> &listedKinds() const { return listed_; }
  // How often the engine ran for a preview; what the panel computes when nothing changed is nothing.
  std::size_t previewComputations() const { return previewComputations_; }

private:
  struct Row;

  QWidget *buildEditor();
  void rebuildKindPicker();
  void syncEditorControls();
  void showError();
  void readMultiplier(const QString &text);
  void flipFavorite(const std::string &id);
  void flipEnabled(const std::string &id);
  void removeEntries(const std::string &id);
  std::unique_ptr<Row> makeRow(const ChartStudyConfig &entry);
  void updateRow(Row &row, const ChartStudyConfig &entry, bool inputsChanged);

  ChartStore &store_;
  AppCoordinator &coordinator_;
  bool showTickerSearch_;

  ChartStudyConfig editor_; // the next study's values; id and flags unused
  std::optional<std::string> error_;
  std::vector<ChartStudyKind> listed_;

  // What the previews were computed from, and the store state that decides it (all candles, replay,
  // cursor, comparison candles, renderer), compared before anything is copied.
  std::vector<MarketCandle> allCandles_;
  std::vector<MarketCandle> allComparison_;
  bool replay_ = false;
  int cursor_ = 0;
  std::vector<MarketCandle> candles_;
  std::vector<MarketCandle> benchmark_;
  std::optional<ChartRenderer> renderer_;
  std::size_t previewComputations_ = 0;
  std::vector<std::unique_ptr<Row>> rows_;

  QLineEdit *search_ = nullptr;
  QCheckBox *favoritesOnly_ = nullptr;
  QLineEdit *ticker_ = nullptr;
  QLabel *tickerError_ = nullptr;
  QComboBox *kindPicker_ = nullptr;
  QSpinBox *period_ = nullptr;
  QSpinBox *secondary_ = nullptr;
  QSpinBox *smoothing_ = nullptr;
  QLineEdit *multiplier_ = nullptr;
  QWidget *formulaGroup_ = nullptr;
  QPlainTextEdit *formula_ = nullptr;
  QLabel *errorLine_ = nullptr;
  QWidget *list_ = nullptr;
  QVBoxLayout *listLayout_ = nullptr;
};

} // namespace lv
