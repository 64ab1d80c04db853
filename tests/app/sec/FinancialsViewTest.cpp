// The financials screen offscreen on the recorded WYETH company facts: fetch, tables, banner and the text rules.
#include "app/sec/FinancialsView.hpp"

#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/core/DesktopFakes.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/EmptyStateView.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/SlidingTabBar.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "core/export/NativeExportService.hpp"
#include "core/foundation/Files.hpp"
#include "core/records/SecFactRecords.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cmath>
#include <memory>

namespace lv {
namespace {

using namespace lv::testing;

// Runs the financials screen against canned SEC replies, from typing a ticker to the tables, the
// export and the failure banner. ScreenRig routes the ticker map and the facts to a fake HTTP
// client and holds background work, so a test can look at the loading state before it lets the
// request go. The expected texts come partly from the recorded filing and partly from the facts
// the store kept after the fetch. The later tests call the formatting and counting functions
// directly, without a screen.
constexpr const char *kOneCompanyMap = R"({"0":{"cik_str":5187,"ticker":"WYE"}})";
// The map's number 5187 is padded to ten digits in the facts path, which gives CIK0000005187. The
// two constants have to agree, or the fetch finds no route.
constexpr const char *kWyethFacts = "companyfacts/CIK0000005187.json";

// The fixture's file name has a double underscore where the request path has a slash.
std::string wyethFacts() {
  return FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/companyfacts__CIK0000005187.json");
}

// Money texts are pinned to the en_US locale, whatever the machine's.
class EnglishMoney final : public ::testing::Environment {
public:
  void SetUp() override {
    // ICU functions do nothing when the status they are given already holds a failure, so it has
    // to start at U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
  }
};
// Initialising this constant registers the environment before main runs, so SetUp comes ahead of
// the first test. GoogleTest takes ownership and deletes the object.
const ::testing::Environment *const kEnglishMoney = ::testing::AddGlobalTestEnvironment(new EnglishMoney);

// Member order matters. The coordinator's initialiser reads rig and dialogs, so both must be
// declared before it, and the view comes last so that it is destroyed before the coordinator it
// refers to.
struct ScreenRig {
  CoordinatorRig rig;
  std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
  std::unique_ptr<AppCoordinator> coordinator = [this] {
    AppDependencies deps = rig.dependencies();
    deps.fileDialogs = dialogs;
    return std::make_unique<AppCoordinator>(false, std::move(deps));
  }();
  std::unique_ptr<FinancialsView> view;

  ScreenRig() {
    // Background work now waits in heldWork until a test releases it, which keeps the loading
    // state in place long enough to check.
    rig.holdBackgroundWork = true;
    rig.http->route("company_tickers.json", 200, kOneCompanyMap);
    rig.http->route(kWyethFacts, 200, wyethFacts());
    view = std::make_unique<FinancialsView>(*coordinator);
    view->resize(1100, 900);
    view->show();
  }

  template <class W = QWidget> W *find(const char *name) const { return view->findChild<W *>(name); }
  // The widget must exist, have the type W and be visible within the view. A wrong name or type
  // reads as not shown.
  template <class W = QWidget> bool shows(const char *name) const {
    W *widget = find<W>(name);
    return widget && widget->isVisibleTo(view.get());
  }
  PremiumButton *fetchButton() const { return find<PremiumButton>("fetch_xbrl"); }
  // The cast is unchecked: the button must carry an opacity effect, or this call has no valid
  // object to read.
  double fetchOpacity() const { return static_cast<QGraphicsOpacityEffect *>(fetchButton()->graphicsEffect())->opacity(); }
  // Replaces the whole field at once, blanks included, without sending key events.
  void type(const QString &text) { find<PremiumTextField>("financials_ticker")->lineEdit()->setText(text); }

  // Lets the held SEC request run and waits for the refresh to finish.
  void finishRefresh() {
    // Work may reach the queue some time after the click, so this waits for it before releasing
    // the first item. A failed ASSERT here leaves this helper but not the test that called it.
    ASSERT_TRUE(runUntil([&] { return !rig.heldWork.empty(); }));
    rig.release(0);
    ASSERT_TRUE(runUntil([&] { return !coordinator->researchStore.isLoadingXBRL(); }));
    drainEvents();
  }
  // Presses Fetch and waits for the refresh to finish.
  void fetch(const QString &text) {
    type(text);
    fetchButton()->click();
    finishRefresh();
  }
  // Needs the metric to exist, so call it once data is on screen.
  QString metric(const char *name) const { return find<LabeledMetric>(name)->valueText()->text(); }
  QString bannerText() const {
    auto *banner = find<PremiumStatusBanner>("xbrl_status_banner");
    // A missing banner and a hidden one both give an empty string, so comparing with "" means that
    // no banner is showing.
    return banner && banner->isVisibleTo(view.get()) ? banner->subtitle() : QString();
  }
  QWidget *table(const char *name) const {
    // Searches inside the data area, so the result is null while that area is absent and for
    // tables that belong to another tab.
    QWidget *data = find("financials_data");
    return data ? data->findChild<QWidget *>(name) : nullptr;
  }
};

// Collects every label with this name under the table, whether visible or not, which lets a test
// compare the complete list of rows.
QStringList labelTexts(QWidget *table, const char *name) {
  QStringList texts;
  for (QLabel *label : table->findChildren<QLabel *>(name))
    texts << label->text();
  return texts;
}

TEST(FinancialsView, FirstDisplayShowsOnlyTheHeaderAndADimmedFetch) {
  ScreenRig screen;
  EXPECT_FALSE(screen.shows("financials_metrics"));
  EXPECT_FALSE(screen.fetchButton()->isEnabled());
  // Half opacity goes with the disabled button and full opacity with the enabled one, so the two
  // are checked together.
  EXPECT_DOUBLE_EQ(screen.fetchOpacity(), 0.5);
  EXPECT_EQ(screen.bannerText(), "");
  EXPECT_EQ(screen.view->shownContent(), FinancialsView::Content::nothing);
  EXPECT_FALSE(screen.shows("financials_empty"));

  screen.type("   ");
  EXPECT_FALSE(screen.fetchButton()->isEnabled()) << "blanks alone are no ticker";
  // Blanks around a ticker do not block the fetch; one other character is enough to enable the
  // button.
  screen.type(" wye ");
  EXPECT_TRUE(screen.fetchButton()->isEnabled());
  EXPECT_DOUBLE_EQ(screen.fetchOpacity(), 1.0);
}

TEST(FinancialsView, ReturnInTheTickerFieldFetchesWhenFetchWould) {
  struct Case {
    const char *what;
    const char *typed;
    bool fetches;
  } cases[] = {{"a ticker", " wye ", true}, {"blanks", "   ", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScreenRig screen;
    screen.type(QString::fromLatin1(c.typed));
    QLineEdit *entry = screen.find<PremiumTextField>("financials_ticker")->lineEdit();
    QTest::keyClick(entry, Qt::Key_Return);
    // The ticker is trimmed and put in capitals, so " wye " is selected as "WYE". For blanks the
    // selection stays empty and nothing loads.
    EXPECT_EQ(screen.view->selectedTicker(), c.fetches ? "WYE" : "");
    EXPECT_EQ(screen.view->shownContent(),
              c.fetches ? FinancialsView::Content::loading : FinancialsView::Content::nothing);
    // A started fetch is still held at this point, so it is carried to its end before the rig is
    // destroyed.
    if (c.fetches)
      screen.finishRefresh();
  }
}

TEST(FinancialsView, FetchShowsTheRecordedCompanyTables) {
  ScreenRig screen;
  screen.type(" wye ");
  screen.fetchButton()->click();
  EXPECT_EQ(screen.view->selectedTicker(), "WYE");
  // The first turn checks the screen right after the click, and the wait at its end lets the
  // request reach the queue. The second turn repeats the same checks with the request held.
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn == 0 ? "before the refresh starts" : "while it runs");
    EXPECT_EQ(screen.view->shownContent(), FinancialsView::Content::loading);
    EXPECT_FALSE(screen.fetchButton()->isEnabled()) << "one refresh at a time";
    EXPECT_EQ(screen.find<QLabel>("financials_loading_text")->text(), "Fetching SEC EDGAR data for WYE…");
    ASSERT_TRUE(runUntil([&] { return !screen.rig.heldWork.empty(); }));
  }
  EXPECT_TRUE(screen.coordinator->researchStore.isLoadingXBRL());
  screen.finishRefresh();

  EXPECT_EQ(screen.find<PremiumTextField>("financials_ticker")->text(), " wye ") << "the field keeps what was typed";
  // The facts request has to be the last one sent, after the ticker has been turned into a CIK.
  const HttpRequest facts = screen.rig.http->requests().back();
  EXPECT_NE(facts.url.find(kWyethFacts), std::string::npos);
  EXPECT_EQ(screen.view->shownContent(), FinancialsView::Content::data);
  EXPECT_TRUE(screen.shows("financials_metrics"));
  EXPECT_EQ(screen.metric("financials_metric_entity"), "WYETH");
  EXPECT_EQ(screen.metric("financials_metric_cik"), "0000005187");
  // No revenue concept in this filing, but the other tables list two periods each, up to 2009-06-30.
  EXPECT_EQ(screen.metric("financials_metric_latest"), "2009-06-30");
  EXPECT_EQ(screen.metric("financials_metric_periods"), "2");
  ASSERT_TRUE(screen.find<PremiumButton>("export_xbrl_excel")->isEnabled());
  screen.find<PremiumButton>("export_xbrl_excel")->click();
  ASSERT_EQ(screen.dialogs->openSaves.size(), 1u);
  EXPECT_EQ(screen.dialogs->openSaves.front().suggestedName, "sec_WYE.csv");
  EXPECT_EQ(screen.dialogs->openSaves.front().extension, "csv");
  // The panel is answered with another name than the suggested one, so the toast's "wye.csv" shows
  // that it reports the file that was chosen.
  const std::filesystem::path exported = screen.rig.folder.path / "wye.csv";
  ASSERT_TRUE(screen.dialogs->finishSave(QString::fromStdString(exported.string())));
  // The file is compared with the export service's own text for the stored facts, so the whole
  // content must match.
  EXPECT_EQ(readFile(exported),
            NativeExportService::financialsCSV(screen.coordinator->researchStore.xbrlFinancials().at("WYE")));
  EXPECT_EQ(screen.coordinator->toast(), (ToastState{"Exported to wye.csv", ToastType::success, "wye.csv"}));

  QWidget *revenue = screen.table("xbrl_table_revenue");
  ASSERT_NE(revenue, nullptr);
  EXPECT_EQ(labelTexts(revenue, "xbrl_table_title"), QStringList{"REVENUE"});
  // A concept the filing lacks still gets its table, with a title and a single line in place of
  // the rows.
  EXPECT_EQ(labelTexts(revenue, "xbrl_no_data"), QStringList{"No data available"});

  const XBRLFinancials &stored = screen.coordinator->researchStore.xbrlFinancials().at("WYE");
  // Stops here when no facts were stored, since the count and period comparisons below would
  // otherwise match on empty lists.
  ASSERT_FALSE(stored.netIncome.empty());
  QWidget *netIncome = screen.table("xbrl_table_net_income");
  ASSERT_NE(netIncome, nullptr);
  const auto values = netIncome->findChildren<QLabel *>("xbrl_value");
  ASSERT_EQ(values.size(), static_cast<qsizetype>(stored.netIncome.size()));
  EXPECT_EQ(values.front()->palette().color(QPalette::WindowText), AppPalette::success);
  QStringList periods;
  for (const XBRLFact &fact : stored.netIncome)
    periods << QString::fromStdString(*fact.periodStart + " to " + fact.periodEnd);
  EXPECT_EQ(labelTexts(netIncome, "xbrl_period"), periods);
  EXPECT_TRUE(labelTexts(netIncome, "xbrl_period").contains("2009-04-01 to 2009-06-30"));
  EXPECT_TRUE(labelTexts(netIncome, "xbrl_value").contains("$1.3B"));
  // Each form tag names its filing: the text is the form, and the tooltip gives the accession
  // number.
  for (InsightTag *form : netIncome->findChildren<InsightTag *>("xbrl_form")) {
    EXPECT_EQ(form->text(), "10-Q");
    EXPECT_EQ(form->tint(), AppPalette::ocean);
    EXPECT_EQ(form->style(), TagStyle::outline);
    EXPECT_EQ(form->toolTip(), "SEC accession 0001193125-09-167069");
  }
  QWidget *eps = screen.table("xbrl_table_eps");
  ASSERT_NE(eps, nullptr);
  EXPECT_TRUE(labelTexts(eps, "xbrl_value").contains("$0.94")) << "per-share amounts keep their cents";

  // Tabs are picked by position in the order Income, Balance Sheet, Cash Flow, so index 1 is the
  // balance sheet.
  screen.find<SlidingTabBar>("financials_tabs")->tabs()[1]->click();
  drainEvents();
  EXPECT_EQ(screen.view->selectedTab(), FinancialTab::balance);
  QWidget *assets = screen.table("xbrl_table_total_assets");
  ASSERT_NE(assets, nullptr);
  EXPECT_TRUE(labelTexts(assets, "xbrl_period").contains("2009-06-30")) << "a balance has no start";
  EXPECT_TRUE(labelTexts(assets, "xbrl_value").contains("$45.6B"));
  EXPECT_NE(screen.table("xbrl_table_total_liabilities"), nullptr);
  // Changing tabs replaces the tables, so the income tab's revenue table can no longer be found.
  EXPECT_EQ(screen.table("xbrl_table_revenue"), nullptr);

  screen.find<SlidingTabBar>("financials_tabs")->tabs()[2]->click();
  drainEvents();
  QWidget *cash = screen.table("xbrl_table_operating_cash_flow");
  ASSERT_NE(cash, nullptr);
  EXPECT_EQ(labelTexts(cash, "xbrl_no_data"), QStringList{"No data available"});
}

TEST(FinancialsView, FailuresShowTheDangerBannerOverWhatIsKnown) {
  ScreenRig screen;
  // The ticker map lists WYE alone, so MSFT fails at the CIK lookup. With nothing stored for it
  // the screen turns to the empty state.
  screen.fetch("msft");
  EXPECT_EQ(screen.bannerText(), "SEC EDGAR unavailable for MSFT: SEC EDGAR has no CIK for MSFT.");
  EXPECT_EQ(screen.find<PremiumStatusBanner>("xbrl_status_banner")->tint(), AppPalette::danger);
  EXPECT_EQ(screen.view->shownContent(), FinancialsView::Content::empty);
  EXPECT_TRUE(screen.shows("financials_empty"));

  screen.fetch("WYE");
  EXPECT_EQ(screen.bannerText(), "") << "a success has no banner";
  EXPECT_EQ(screen.view->shownContent(), FinancialsView::Content::data);

  // The ticker still resolves, so this time the facts request itself fails. An earlier fetch for
  // WYE succeeded, which is why the message gains its last sentence and the tables stay.
  screen.rig.http->route(kWyethFacts, 503, "busy");
  screen.fetch("WYE");
  EXPECT_EQ(screen.bannerText(),
            "SEC EDGAR unavailable for WYE: SEC EDGAR returned HTTP 503. Showing last successful filing data.");
  EXPECT_EQ(screen.view->shownContent(), FinancialsView::Content::data) << "the last good data stays";
  EXPECT_TRUE(screen.shows("financials_metrics"));

  // WYE's facts are still in the store, but they must not appear under a ticker that has none of
  // its own.
  screen.fetch("MSFT");
  EXPECT_FALSE(screen.shows("financials_metrics")) << "the metrics follow the fetched ticker";
  EXPECT_EQ(screen.view->shownContent(), FinancialsView::Content::empty);
}

TEST(FinancialsView, TextAndTintRules) {
  const auto fact = [](double value, std::optional<std::string> start = std::nullopt) {
    return XBRLFact{"NetIncomeLoss", value, "USD", "2024-09-28", std::move(start), "10-K", "0000320193-24-000123", std::nullopt};
  };
  EXPECT_EQ(netIncomeTint({}), AppPalette::mutedText);
  // The first fact alone decides the tint, and zero counts as a gain: 0 before -5 is success,
  // while -1 before 5 is danger.
  EXPECT_EQ(netIncomeTint({fact(0), fact(-5)}), AppPalette::success);
  EXPECT_EQ(netIncomeTint({fact(-1), fact(5)}), AppPalette::danger);
  // Not a number gets the danger tint, as a loss does.
  EXPECT_EQ(netIncomeTint({fact(std::nan(""))}), AppPalette::danger);
  EXPECT_EQ(factFormTint("10-K"), AppPalette::ember);
  EXPECT_EQ(factFormTint("10-Q"), AppPalette::ocean);
  // The form is compared in full, so the amended 10-K/A does not share the tint of 10-K.
  EXPECT_EQ(factFormTint("10-K/A"), AppPalette::ocean);
  EXPECT_EQ(factPeriodText(fact(1)), "2024-09-28");
  EXPECT_EQ(factPeriodText(fact(1, "2023-10-01")), "2023-10-01 to 2024-09-28");

  // Large amounts are shortened, so 383,285,000,000 becomes "$383.3B", and thousands have no
  // decimals, so 1,500 becomes "$2K" even per share. The per-share flag keeps the cents of small
  // amounts: 6.13 reads "$6.13" with it and "$6" without. The minus sign goes before the dollar
  // sign, and not a number becomes a dash.
  const struct {
    double value;
    bool perShare;
    const char *text;
  } values[] = {
      {383'285'000'000, false, "$383.3B"}, {6.13, false, "$6"},       {6.13, true, "$6.13"},
      {-0.42, true, "-$0.42"},            {0.94, true, "$0.94"},      {1'500, true, "$2K"},
      {std::nan(""), true, "—"},          {-2'300'000, false, "-$2.3M"},
  };
  for (const auto &c : values)
    EXPECT_EQ(factValueText(c.value, c.perShare), c.text) << c.value << (c.perShare ? " per share" : "");

  EXPECT_EQ(financialTabFromLabel("Balance Sheet"), FinancialTab::balance);
  // Labels match case-sensitively, and an unknown one gives no tab instead of a default.
  EXPECT_EQ(financialTabFromLabel("balance sheet"), std::nullopt);
  EXPECT_EQ(financialTabLabels(), (QStringList{"Income", "Balance Sheet", "Cash Flow"}));
}

TEST(FinancialsView, LatestAndPeriodsCountEveryTable) {
  const auto fact = [](const char *label, const char *end, std::optional<std::string> start, const char *form) {
    return XBRLFact{label, 1, "USD", end, std::move(start), form, "acc", std::nullopt};
  };
  struct Case {
    const char *description;
    XBRLFinancials financials;
    std::string latest;
    std::size_t periods;
  };
  XBRLFinancials balanceOnly;
  // Three different period ends give a count of 3 even though the revenue table is empty.
  balanceOnly.totalAssets = {fact("Assets", "2024-06-30", std::nullopt, "10-Q"),
                             fact("Assets", "2023-12-31", std::nullopt, "10-K"),
                             fact("Assets", "2023-06-30", std::nullopt, "10-Q")};
  // Net income holds two distinct periods, as the 10-Q and its 10-Q/A cover the same one, while
  // revenue and cash flow hold one each. The expected count is 2, the largest number in a single
  // table, and not the 3 distinct periods found across all of them. The latest end, 2024-06-30,
  // comes from cash flow.
  XBRLFinancials mixed;
  mixed.revenue = {fact("Revenues", "2024-03-31", "2024-01-01", "10-Q")};
  mixed.netIncome = {fact("NetIncomeLoss", "2024-03-31", "2024-01-01", "10-Q"),
                     fact("NetIncomeLoss", "2024-03-31", "2024-01-01", "10-Q/A"),
                     fact("NetIncomeLoss", "2023-03-31", "2023-01-01", "10-Q")};
  mixed.operatingCashFlow = {fact("NetCashProvidedByUsedInOperatingActivities", "2024-06-30", "2024-01-01", "10-Q")};
  const Case cases[] = {
      {"no facts at all", XBRLFinancials{}, "", 0},
      {"balance sheet facts without revenue", balanceOnly, "2024-06-30", 3},
      {"a period filed twice counts once; the latest end is in another table", mixed, "2024-06-30", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(financialsLatestPeriodEnd(c.financials), c.latest);
    EXPECT_EQ(financialsPeriodCount(c.financials), c.periods);
  }
}

// Stands in for the window actions SceneContext requires; every call is ignored.
class NoSceneActions final : public SceneActions {
public:
  void openWindow(std::string_view) override {}
  void openSettingsWindow() override {}
  void openMainWindowAndSelect(SidebarItem) override {}
  void quit() override {}
};

TEST(FinancialsView, TheSidebarItemShowsThisScreen) {
  CoordinatorRig rig;
  const std::unique_ptr<AppCoordinator> coordinator = rig.make(false);
  NoSceneActions actions;
  // The factory gets no parent, so the unique_ptr owns the screen and destroys it before the
  // actions and the coordinator declared above it.
  std::unique_ptr<QWidget> screen(screenFactory(SidebarItem::financials)(SceneContext{*coordinator, actions}, nullptr));
  EXPECT_NE(dynamic_cast<FinancialsView *>(screen.get()), nullptr);
}

} // namespace
} // namespace lv
