// The workbench screen against a real store on a scratch folder and the HTTP fake.
#include "app/intel/IntelligenceWorkbenchView.hpp"
#include "app/intel/WorkbenchTexts.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/core/DesktopFakes.hpp"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace lv::testing {
namespace {

struct WorkbenchRig {
  CoordinatorRig rig;
  TempFolder storeFolder;
  std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
  std::shared_ptr<IntelligenceWorkbenchStore> store;
  std::unique_ptr<AppCoordinator> coordinator;
  std::unique_ptr<IntelligenceWorkbenchView> view;

  WorkbenchRig() {
    IntelligenceWorkbenchStore::Seams seams;
    seams.http = rig.http;
    seams.clock = rig.clock;
    store = std::make_shared<IntelligenceWorkbenchStore>(storeFolder.path / "intelligence", seams);
    AppDependencies deps = rig.dependencies();
    deps.fileDialogs = dialogs;
    coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
  }
  void open() {
    view = std::make_unique<IntelligenceWorkbenchView>(*coordinator, nullptr, store);
    view->resize(1200, 800);
    view->show();
  }
  void settleUntilIdle() {
    runUntil([this] { return !view->isBusy(); });
    drainEvents();
  }
  QPushButton *button(const QString &text) const {
    for (QPushButton *candidate : view->findChildren<QPushButton *>())
      if (candidate->text() == text && candidate->isVisibleTo(view.get()))
        return candidate;
    return nullptr;
  }
  QLabel *labelWithText(const QString &text) const {
    for (QLabel *label : view->findChildren<QLabel *>())
      if (label->text() == text && label->isVisibleTo(view.get()))
        return label;
    return nullptr;
  }
};

TEST(IntelligenceWorkbenchView, TheRunnerRunsOneOperationAndKeepsTheRefusalUntilTheNextStarts) {
  WorkbenchRig bench;
  bench.open();
  bench.settleUntilIdle();
  auto ran = std::make_shared<std::atomic<int>>(0);
  bench.view->perform([ran](const CancelToken &) { ++*ran; });
  EXPECT_TRUE(bench.view->isBusy());
  bench.view->perform([ran](const CancelToken &) { *ran += 100; });
  EXPECT_EQ(bench.view->error(), std::string(kSourceOperationRunningText));
  EXPECT_TRUE(bench.labelWithText(QString::fromUtf8("Reading source\u2026")) != nullptr) << "the busy row shows";
  bench.settleUntilIdle();
  EXPECT_EQ(ran->load(), 1) << "the refused operation never ran";
  EXPECT_EQ(bench.view->error(), std::string(kSourceOperationRunningText)) << "a success leaves the refusal shown";
  EXPECT_EQ(bench.labelWithText(QString::fromUtf8("Reading source\u2026")), nullptr);

  bench.view->perform([](const CancelToken &) { throw std::runtime_error("Source <b>gone</b>."); });
  EXPECT_FALSE(bench.view->error()) << "an accepted operation clears the line";
  bench.settleUntilIdle();
  EXPECT_EQ(bench.view->error(), std::string("Source <b>gone</b>."));
  QLabel *line = bench.labelWithText("Source <b>gone</b>.");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->textFormat(), Qt::PlainText);
}

TEST(IntelligenceWorkbenchView, CancelReachesTheOperationsTokenAndTheBusyRowStaysUntilItEnds) {
  WorkbenchRig bench;
  bench.open();
  bench.settleUntilIdle();
  bench.view->perform([](const CancelToken &cancel) {
    if (cancel.isCancelled())
      throw std::runtime_error("Cancelled by the user.");
  });
  bench.button("Cancel")->click();
  EXPECT_TRUE(bench.view->isBusy()) << "Cancel only asks; the operation ends the busy state";
  bench.settleUntilIdle();
  EXPECT_EQ(bench.view->error(), std::string("Cancelled by the user."));
}

TEST(IntelligenceWorkbenchView, ExportBeforeTheFirstLoadWritesTheEmptyArchive) {
  WorkbenchRig bench;
  IntelligenceWatchRule rule{"R1", IntelligenceVertical::whale, "", "amount", 5, "above", false};
  bench.store->addRule(rule);
  const std::filesystem::path target = bench.storeFolder.path / "out.json";
  bench.dialogs->answers.push_back(QString::fromStdString(target.string()));
  bench.open();
  bench.view->exportArchive();
  EXPECT_EQ(readFile(target), SelectionHash::data(toJson(IntelligenceArchive{})));
  EXPECT_EQ(bench.dialogs->suggestedNames.back(), "intelligence-workbench.json");
  bench.settleUntilIdle();
  ASSERT_EQ(bench.view->archive().rules.size(), 1u) << "the load then brings the stored rule";
}

TEST(IntelligenceWorkbenchView, ACapturedPageTakesAStatementAndShowsItsTitleLiterally) {
  WorkbenchRig bench;
  const std::string page = "https://example.org/rates?note=a&b";
  bench.rig.http->route("example.org", 200, "The committee held rates steady in June.");
  bench.open();
  bench.settleUntilIdle();
  bench.view->form().sourceURL = page;
  bench.button("Capture")->click();
  bench.settleUntilIdle();
  ASSERT_EQ(bench.view->error().value_or("none"), "none");
  ASSERT_EQ(bench.view->archive().captures.size(), 1u);
  ASSERT_NE(bench.view->selectedCapture(), nullptr) << "the new capture is selected";
  auto *list = bench.view->findChild<QListWidget *>();
  ASSERT_EQ(list->count(), 1);
  EXPECT_TRUE(list->item(0)->isSelected());
  QLabel *title = bench.labelWithText(QString::fromStdString(page));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->textFormat(), Qt::PlainText) << "markup in a title stays text";

  bench.view->form().claim = "Rates held";
  bench.view->form().quote = "held rates steady";
  bench.view->form().role = "observed";
  bench.button("Link statement to excerpt")->click();
  bench.settleUntilIdle();
  ASSERT_EQ(bench.view->error().value_or("none"), "none");
  EXPECT_NE(bench.labelWithText(QString::fromUtf8("observed \u00B7 UTF-16 source offset 14, length 17")), nullptr);
  EXPECT_EQ(bench.view->form().claim, "Rates held") << "the fields keep their texts";
}

TEST(IntelligenceWorkbenchView, CaptionsFollowTheirStoredFields) {
  IntelligenceWatchRule rule{"R", IntelligenceVertical::whale, "", "amount", 1'000'000, "above", false};
  EXPECT_EQ(ruleCaption(rule), "whale \u00B7  \u00B7 amount above 1000000.000000 \u00B7 inbox");
  rule.notifications = true;
  EXPECT_EQ(ruleCaption(rule), "whale \u00B7  \u00B7 amount above 1000000.000000 \u00B7 desktop + inbox");
  IntelligenceFeed feed;
  feed.rightsReference = "contract 7";
  EXPECT_EQ(feedCaption(feed), "Retrieved: NOT TESTED \u00B7 rights: contract 7");
  IntelligenceArchive archive;
  IntelligenceEvent event;
  event.id = "E";
  event.title = "Spike";
  archive.events = {event};
  EXPECT_EQ(hitCaption({"R", "E", "2026-01-01T00:00:00Z", std::nullopt}, archive),
            "2026-01-01T00:00:00Z \u00B7 Spike \u00B7 rule R \u00B7 legacy inbox only");
  EXPECT_EQ(hitCaption({"R", "missing", "2026-01-01T00:00:00Z", std::nullopt}, archive), "");
}

} // namespace
} // namespace lv::testing
