// The ledger panel over the real paper ledger: receipts, archives, export, baseline and chart points.
#include "tests/app/portfolio/PortfolioSectionsRig.hpp"

#include "app/portfolio/LedgerEquityChart.hpp"
#include "app/portfolio/PaperLedgerManagementModel.hpp"
#include "app/portfolio/PaperLedgerManagementView.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Fmt.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Runs the ledger panel's model, its chart helpers and its view over a real paper ledger.
// LedgerPanel starts the model and lets it settle; tests then set the public fields, call an
// operation such as record or open, settle again, and compare the model with the ledger behind it.
// The chart tests go from observations to a baseline index, to percentage points and on to line
// marks. The view tests change the view's own model through edit() and look at which widgets are
// shown, kept or replaced.
constexpr const char *kSetupRejected = "Portfolio setup rejected: ";
constexpr const char *kNeedsPositive =
    "Portfolio setup rejected: distribution needs a positive observed USD cash amount, past payment date and HTTPS "
    "source.";

struct LedgerPanel {
  SectionsRig s;
  std::unique_ptr<PaperLedgerManagementModel> model;

  // Pass false to start without a ledger, as the chart test does when it fills in observations by
  // hand.
  explicit LedgerPanel(bool withLedger = true) {
    if (withLedger)
      s.createLedgerWithAppleLot();
    model = std::make_unique<PaperLedgerManagementModel>(s.make());
    model->start();
    EXPECT_TRUE(settle(*model));
  }
  // Fills the four form fields and submits them as typed; trimming and parsing are left to the
  // code under test.
  void record(const std::string &ticker, const std::string &amount, const std::string &date,
              const std::string &source) {
    model->ticker = ticker;
    model->amount = amount;
    model->date = date;
    model->source = source;
    model->record();
    ASSERT_TRUE(settle(*model));
  }
};

TEST(PaperLedgerManagement, StartsWithTodayAndTheStoredLedger) {
  LedgerPanel panel;
  PaperLedgerManagementModel &m = *panel.model;
  EXPECT_EQ(m.date, "2025-08-25");
  EXPECT_EQ(m.selected, "active");
  // Open stays off while the selection is the ledger already in use.
  EXPECT_FALSE(m.openEnabled());
  ASSERT_EQ(m.ledgerOptions().size(), 1u);
  EXPECT_EQ(m.ledgerOptions()[0], (std::pair<std::string, std::string>{"active", "Evidence \xC2\xB7 1 position \xC2\xB7 active"}));
  EXPECT_FALSE(m.chartPresent()) << "no observations yet";
  EXPECT_FALSE(m.error);
}

TEST(PaperLedgerManagement, AmountTextIsReadWholeBeforeTheServiceSeesIt) {
  // Two kinds of refusal. Text that is not wholly a number fails at parsing, so 1,000, $5 and a
  // padded 5 are invalid. Text that does parse, including inf and nan, reaches the check for a
  // positive amount and gets the longer message.
  const struct {
    const char *amount;
    std::string error;
  } cases[] = {
      {"1,000", std::string(kSetupRejected) + "invalid cash amount."},
      {"$5", std::string(kSetupRejected) + "invalid cash amount."},
      {" 5", std::string(kSetupRejected) + "invalid cash amount."},
      {"5 ", std::string(kSetupRejected) + "invalid cash amount."},
      {"", std::string(kSetupRejected) + "invalid cash amount."},
      {"0", kNeedsPositive},
      {"-1e1", kNeedsPositive},
      {"inf", kNeedsPositive},
      {"-Infinity", kNeedsPositive},
      {"nan", kNeedsPositive},
  };
  LedgerPanel panel;
  // One panel serves all the cases, so a receipt let through by one row would also fail the
  // empty-ledger check of the rows after it.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.amount);
    panel.record("AAPL", c.amount, "2025-08-14", "https://investor.apple.com/dividends");
    EXPECT_EQ(panel.model->error, c.error);
    EXPECT_EQ(panel.model->amount, c.amount) << "the form keeps its text";
    EXPECT_TRUE(panel.s.ledger().distributions().empty());
  }
}

TEST(PaperLedgerManagement, RecordsAReceiptOnceAndRefusesTheDuplicate) {
  LedgerPanel panel;
  // The padded lower-case ticker is stored as AAPL and 2.6e0 is read as 2.6, shown as $2.60.
  panel.record(" aapl ", "2.6e0", "2025-08-14", "https://investor.apple.com/dividends");
  EXPECT_FALSE(panel.model->error);
  ASSERT_EQ(panel.model->distributionLines().size(), 1u);
  EXPECT_EQ(panel.model->distributionLines()[0],
            "AAPL \xC2\xB7 2025-08-14 \xC2\xB7 $2.60 \xC2\xB7 Manually documented cash receipt; historical share "
            "eligibility and withholding not verified");
  EXPECT_DOUBLE_EQ(panel.s.coordinator->portfolioStore.portfolio().cash, panel.s.ledger().portfolio().cash)
      << "the new snapshot is published";

  // The same receipt again: the refusal leaves the ticker text, the list and the attributed total
  // untouched, so the distributions stay 2.6 and do not become 5.2.
  panel.record(" aapl ", "2.6e0", "2025-08-14", "https://investor.apple.com/dividends");
  EXPECT_EQ(panel.model->error, std::string(kSetupRejected) + "this distribution is already recorded.");
  EXPECT_EQ(panel.model->ticker, " aapl ");
  EXPECT_EQ(panel.model->distributions.size(), 1u);
  ASSERT_EQ(panel.model->attribution.size(), 1u);
  EXPECT_DOUBLE_EQ(panel.model->attribution[0].distributions, 2.6);
  EXPECT_EQ(PaperLedgerManagementModel::attributionCells(panel.model->attribution[0])[3], "$2.60");
}

TEST(PaperLedgerManagement, OpensASavedLedgerAndRefusesAVanishedOne) {
  SectionsRig s;
  s.createLedgerWithAppleLot("First");
  // Creating a second portfolio gives the list two entries: the active one at index 0, First at
  // index 1.
  s.ledger().createPortfolio("Second", 5000, at("2025-08-02T00:00:00Z")); // archives "First"
  auto model = std::make_unique<PaperLedgerManagementModel>(s.make());
  model->start();
  ASSERT_TRUE(settle(*model));
  ASSERT_EQ(model->ledgers.size(), 2u);
  const std::string archive = model->ledgers[1].id;
  EXPECT_EQ(model->ledgerOptions()[1].second, "First \xC2\xB7 1 position");

  model->selected = archive;
  EXPECT_TRUE(model->openEnabled());
  model->open();
  ASSERT_TRUE(settle(*model));
  EXPECT_FALSE(model->error);
  EXPECT_EQ(model->selected, "active");
  ASSERT_TRUE(s.coordinator->portfolioStore.portfolio().profile);
  EXPECT_EQ(s.coordinator->portfolioStore.portfolio().profile->name, "First");
  EXPECT_EQ(s.coordinator->portfolioStore.orders().size(), 1u);
  EXPECT_EQ(model->ledgers[0].name, "First");

  model->selected = archive; // now the active file, no longer a listed archive
  // The id no longer names a listed archive, so open() is refused. The selection is left as it
  // was, whereas a successful open resets it to active.
  model->open();
  ASSERT_TRUE(settle(*model));
  EXPECT_EQ(model->error, std::string(kSetupRejected) + "unknown saved portfolio.");
  EXPECT_EQ(model->selected, archive);
}

TEST(PaperLedgerManagement, SetBenchmarkStoresTheNormalisedTicker) {
  LedgerPanel panel;
  panel.model->benchmark = " qqq ";
  panel.model->setBenchmark();
  ASSERT_TRUE(settle(*panel.model));
  EXPECT_EQ(panel.model->benchmark, "QQQ");
  panel.model->benchmark = "not a ticker";
  panel.model->setBenchmark();
  ASSERT_TRUE(settle(*panel.model));
  EXPECT_EQ(panel.model->error, "Invalid paper order: unsupported or non-USD ticker not a ticker.");
}

TEST(PaperLedgerManagement, ExportWritesTheCanonicalLedgerAtomicallyOrNothingOnCancel) {
  LedgerPanel panel;
  // An existing file, so the test can tell untouched (cancel) from replaced (export).
  const std::filesystem::path target = panel.s.file("chosen.json", "an older file");
  panel.model->error = "earlier failure";
  // An empty answer is a cancelled dialog; the old error has to survive it.
  panel.s.dialogs->answers = {std::nullopt};
  panel.model->exportLedger(nullptr);
  ASSERT_TRUE(settle(*panel.model));
  EXPECT_EQ(panel.s.dialogs->suggestedNames, (std::vector<QString>{QStringLiteral("paper-ledger.json")}));
  EXPECT_EQ(panel.s.dialogs->filters, (std::vector<QString>{QString()}));
  EXPECT_EQ(readFile(target), "an older file");
  EXPECT_EQ(panel.model->error, "earlier failure");

  panel.s.dialogs->answers = {QString::fromStdString(target.string())};
  panel.model->exportLedger(nullptr);
  ASSERT_TRUE(settle(*panel.model));
  EXPECT_FALSE(panel.model->error);
  const std::string written = readFile(target);
  EXPECT_EQ(written, panel.s.ledger().exportLedger());
  EXPECT_NE(written.find("\"positions\""), std::string::npos);
  // A temporary left behind by the write would be a third entry in the folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(target.parent_path()))
    ++entries;
  EXPECT_EQ(entries, 2u) << "the ledger folder and the export, no temporary left";
}

PaperEquityObservation observed(const char *at, double equity, std::optional<double> price = std::nullopt,
                                std::optional<std::string> ticker = std::nullopt) {
  return PaperEquityObservation::make(at, equity, 0, "refresh", price, std::nullopt, std::move(ticker));
}

TEST(LedgerChartPoints, BaselineAndPointsFollowTheBenchmarkShown) {
  using Points = std::vector<LedgerChartPoint>;
  // The baseline is the first entry priced for the chosen ticker, or entry 0 when the ticker
  // matches none. Percentages are value / baseline value - 1, times 100: from 110 to 121 and from
  // 50 to 55 both give 10.
  const struct {
    const char *description;
    std::vector<PaperEquityObservation> observations;
    std::string benchmark;
    // Empty when there are no observations. An entry with a zero price is passed over, which is
    // why the row that starts with price 0.0 has baseline 1.
    std::optional<std::size_t> baseline;
    // Paper equity begins at the baseline, but benchmark points may precede it: with a baseline
    // price of 20, the earlier price 0 gives -100. An entry with no price adds no benchmark point,
    // and a baseline equity of 0 leaves out the equity series, as it cannot be a divisor.
    Points points;
  } cases[] = {
      {"empty", {}, "SPY", std::nullopt, {}},
      {"matching baseline is the first priced entry of the ticker",
       {observed("2025-01-01T00:00:00Z", 100), observed("2025-01-02T00:00:00Z", 110, 50.0, "SPY"),
        observed("2025-01-03T00:00:00Z", 121, 55.0, "SPY")},
       "SPY",
       1,
       {{"2025-01-02T00:00:00Z", 0, "Paper equity"},
        {"2025-01-02T00:00:00Z", 0, "SPY"},
        {"2025-01-03T00:00:00Z", 10.000000000000009, "Paper equity"},
        {"2025-01-03T00:00:00Z", 10.000000000000009, "SPY"}}},
      {"benchmark points of the ticker are drawn whatever their date",
       {observed("2025-01-01T00:00:00Z", 100, 40.0, "SPY"), observed("2025-01-02T00:00:00Z", 100, 50.0, "SPY")},
       "SPY",
       0,
       {{"2025-01-01T00:00:00Z", 0, "Paper equity"},
        {"2025-01-01T00:00:00Z", 0, "SPY"},
        {"2025-01-02T00:00:00Z", 0, "Paper equity"},
        {"2025-01-02T00:00:00Z", 25, "SPY"}}},
      {"no matching ticker: paper equity from the first entry only",
       {observed("2025-01-01T00:00:00Z", 100, 40.0, "SPY"), observed("2025-01-02T00:00:00Z", 150, 50.0, "SPY")},
       "QQQ",
       0,
       {{"2025-01-01T00:00:00Z", 0, "Paper equity"}, {"2025-01-02T00:00:00Z", 50, "Paper equity"}}},
      {"a zero baseline price draws no benchmark; paper equity before the baseline is left out",
       {observed("2024-12-31T00:00:00Z", 100, 0.0, "SPY"), observed("2025-01-01T00:00:00Z", 90, 20.0, "SPY"),
        observed("2025-01-04T00:00:00Z", 120)},
       "SPY",
       1,
       {{"2024-12-31T00:00:00Z", -100, "SPY"},
        {"2025-01-01T00:00:00Z", 0, "Paper equity"},
        {"2025-01-01T00:00:00Z", 0, "SPY"},
        {"2025-01-04T00:00:00Z", 33.333333333333329, "Paper equity"}}},
      {"baseline without positive equity: benchmark only",
       {observed("2025-01-01T00:00:00Z", 0, 10.0, "SPY"), observed("2025-01-02T00:00:00Z", 50, 11.0, "SPY")},
       "SPY",
       0,
       {{"2025-01-01T00:00:00Z", 0, "SPY"}, {"2025-01-02T00:00:00Z", 10.000000000000009, "SPY"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(ledgerBaselineIndex(c.observations, c.benchmark), c.baseline);
    const Points points = ledgerChartPoints(c.observations, c.benchmark);
    ASSERT_EQ(points.size(), c.points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].observed, c.points[i].observed) << i;
      EXPECT_EQ(points[i].series, c.points[i].series) << i;
      // A tolerance, since quotients such as 121/110 are not exact in binary.
      EXPECT_NEAR(points[i].returnPercent, c.points[i].returnPercent, 1e-9) << i;
    }
  }
}

TEST(LedgerChartPoints, WarningRiskLineAndSectionsFollowTheObservations) {
  LedgerPanel panel(false);
  PaperLedgerManagementModel &m = *panel.model;
  // Two entries are the least the chart accepts; with a single one the warning stays off too,
  // although that entry has no price.
  m.observations = {observed("2025-01-01T00:00:00Z", 100)};
  EXPECT_FALSE(m.chartPresent()) << "one observation is not enough";
  EXPECT_FALSE(m.baselineWarning());
  m.observations.push_back(observed("2025-01-02T00:00:00Z", 110));
  EXPECT_TRUE(m.chartPresent());
  EXPECT_TRUE(m.baselineWarning()) << "no entry matches and the first has no price";

  m.benchmark = "QQQ";
  // No entry matches QQQ, so entry 0 is the baseline. It carries a price, which is enough to
  // silence the warning, yet no pair of changes can be formed for QQQ: the count is 0 and beta and
  // correlation are insufficient.
  m.observations = {observed("2025-01-01T00:00:00Z", 100, 40.0, "SPY"),
                    observed("2025-01-02T00:00:00Z", 110, 41.0, "SPY")};
  EXPECT_FALSE(m.baselineWarning()) << "the first entry has a price, if for another ticker";
  EXPECT_EQ(m.riskLine(), "Observed max drawdown: 0%; paired changes: 0; beta: insufficient evidence; correlation: "
                          "insufficient evidence");
  m.benchmark = "SPY";
  m.observations = {observed("2025-01-01T00:00:00Z", 100, 40.0, "SPY"), observed("2025-01-02T00:00:00Z", 80, 41.0, "SPY"),
                    observed("2025-01-03T00:00:00Z", 90, 42.0, "SPY")};
  // 80 against the peak of 100 is -20%; the later rise to 90 does not change the maximum. The text
  // is cut at 40 characters, before the remaining computed figures.
  EXPECT_EQ(m.riskLine().substr(0, 40), "Observed max drawdown: -20%; paired chan");
  EXPECT_FALSE(m.attributionPresent());

  PaperLedgerManagementView view(*panel.s.coordinator);
  // The view has a model of its own, so the observations are copied in; edit() also brings the
  // widgets up to date.
  view.model().edit([&](PaperLedgerManagementModel &v) { v.observations = m.observations; });
  // isHidden() is asked because the view is not shown, and isVisible() is false for widgets in an
  // unshown window.
  EXPECT_FALSE(view.chartSection()->isHidden());
  EXPECT_TRUE(view.attributionSection()->isHidden());
  EXPECT_EQ(view.chart()->points().size(), 6u);
  EXPECT_FALSE(view.openButton()->isEnabled());
}

// The labels the view shows now (deleted ones already gone), with their texts.
std::vector<QPointer<QLabel>> liveLabels(QWidget *section) {
  // Widgets dropped with deleteLater() live on until their DeferredDelete event is handled;
  // sending those events now keeps them out of the search and turns older QPointers to them null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::vector<QPointer<QLabel>> labels;
  for (QLabel *label : section->findChildren<QLabel *>())
    labels.emplace_back(label);
  return labels;
}

QStringList labelTexts(const std::vector<QPointer<QLabel>> &labels) {
  QStringList texts;
  for (const QPointer<QLabel> &label : labels)
    if (label)
      texts.push_back(label->text());
  return texts;
}

TEST(PaperLedgerManagement, TheViewRebuildsOnlyWhatAnEditChanged) {
  LedgerPanel panel;
  PaperLedgerManagementView view(*panel.s.coordinator);
  PaperLedgerManagementModel &m = view.model();
  m.edit([](PaperLedgerManagementModel &v) {
    v.ledgers = {{"active", "Growth", "SPY", 2, true}, {"old.json", "Income", "SPY", 1, false}};
    v.attribution = {{"AAPL", 12.5, 3, 0}};
    v.distributions = {{"D1", "AAPL", 1.25, "2025-08-14", "https://investor.apple.com/dividends", "cash receipt"}};
  });
  int pickerInsertions = 0;
  // A rebuilt picker shows up as rows inserted into its model, which a mere change of selection
  // does not cause.
  QObject::connect(view.picker()->model(), &QAbstractItemModel::rowsInserted, &view,
                   [&pickerInsertions] { ++pickerInsertions; });

  // The cases share one model and add up: once old.json is chosen, the picker reads Income in the
  // rows that follow, so their order matters.
  const struct {
    const char *description;
    std::function<void(PaperLedgerManagementModel &)> change;
    bool pickerRebuilt;
    bool attributionRebuilt;
    QString pickerText;
    double firstRealized;
  } cases[] = {
      {"typing in a receipt field", [](PaperLedgerManagementModel &v) { v.ticker += "M"; }, false, false,
       QString::fromUtf8("Growth \u00B7 2 positions \u00B7 active"), 12.5},
      {"an equal ledger list and attribution", [](PaperLedgerManagementModel &v) { v.ledgers = v.ledgers; }, false,
       false, QString::fromUtf8("Growth \u00B7 2 positions \u00B7 active"), 12.5},
      {"choosing another saved ledger", [](PaperLedgerManagementModel &v) { v.selected = "old.json"; }, false, false,
       QString::fromUtf8("Income \u00B7 1 position"), 12.5},
      {"a position more in the active ledger", [](PaperLedgerManagementModel &v) { v.ledgers[0].positionCount = 3; },
       true, false, QString::fromUtf8("Income \u00B7 1 position"), 12.5},
      {"a new realized figure", [](PaperLedgerManagementModel &v) { v.attribution[0].realized = 20; }, false, true,
       QString::fromUtf8("Income \u00B7 1 position"), 20},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // Taken before the edit. A QPointer becomes null when its label is deleted, so these lists
    // later tell which labels survived.
    const std::vector<QPointer<QLabel>> attribution = liveLabels(view.attributionSection());
    const std::vector<QPointer<QLabel>> receipts = liveLabels(&view);
    pickerInsertions = 0;
    m.edit(c.change);
    // Has to run before the checks below: liveLabels() also carries out the pending deletions,
    // without which a replaced label would still look alive.
    const std::vector<QPointer<QLabel>> after = liveLabels(view.attributionSection());
    EXPECT_EQ(pickerInsertions > 0, c.pickerRebuilt);
    const bool attributionKept =
        std::all_of(attribution.begin(), attribution.end(), [](const QPointer<QLabel> &label) { return !label.isNull(); });
    EXPECT_EQ(!attributionKept, c.attributionRebuilt);
    // Counts survivors among the labels seen before the edit. A receipt line rebuilt by the edit
    // would be null here and give 0, so the line must keep its widget in all the cases.
    const bool receiptKept = std::count_if(receipts.begin(), receipts.end(), [](const QPointer<QLabel> &label) {
                               return label && label->text().startsWith("AAPL \u00B7 2025-08-14");
                             }) == 1;
    EXPECT_TRUE(receiptKept) << "the receipt line is neither lost nor doubled";
    EXPECT_EQ(view.picker()->currentText(), c.pickerText);
    EXPECT_EQ(view.picker()->count(), 2);
    const QStringList texts = labelTexts(after);
    EXPECT_EQ(texts.count("AAPL"), 1) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QString::fromStdString(Fmt::currency(c.firstRealized, 2)))) << texts.join(" | ").toStdString();
  }
}

TEST(LedgerChartPoints, MarksJoinEachSeriesOnItsCategorySlots) {
  const std::vector<LedgerChartPoint> points = {{"a", 0, "Paper equity"}, {"a", 1, "SPY"}, {"b", 2, "Paper equity"},
                                                {"c", 3, "SPY"}};
  ChartCategoryScale scale;
  // The scale is filled by the call: a, b and c get slots 0, 1 and 2 in order of first appearance.
  const std::vector<ChartMark> marks = ledgerChartMarks(points, scale);
  EXPECT_EQ(scale.categories(), (QStringList{"a", "b", "c"}));
  ASSERT_EQ(marks.size(), 4u);
  // Marks are grouped by series. SPY has no point at b, so its line goes from slot 0 straight to
  // slot 2.
  const std::vector<std::pair<QString, double>> expected = {{"Paper equity", 0}, {"Paper equity", 1}, {"SPY", 0}, {"SPY", 2}};
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(marks[i].series, expected[i].first) << i;
    EXPECT_EQ(marks[i].x, expected[i].second) << i;
    EXPECT_EQ(marks[i].kind, ChartMarkKind::line);
  }
  EXPECT_EQ(marks[3].yHigh, 3);
}

} // namespace
} // namespace lv
