// The research ticket's frame and basket stage on a coordinator: banners, readiness chips, typing and presets.
#include "tests/app/research/ComposerTestRig.hpp"

#include "app/core/ResearchDraft.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/TokenCloud.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/foundation/Dates.hpp"
#include "core/research/AppSecretsStatus.hpp"
#include "core/settings/KeychainSecrets.hpp"
#include "tests/support/ScopedTimeZone.hpp"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Runs the research ticket's view on a coordinator from ComposerRig and checks what a user would
// see. Each test changes research or settings state, or types and clicks in the basket stage, then
// reads the result from banners, chips, fields and the stored draft. State flows both ways: values
// set on the controller must reach the widgets by the time the setter returns, and typed text must
// reach the controller and the defaults store. Rows in a table share one rig unless the test
// builds a new one per row, so the order of rows can matter.
TEST(RunComposerFrame, ResolvedTickersKeepOrderAndRepeatsAndCountInTheBasketBanner) {
  struct Case {
    const char *input;
    std::vector<std::string> tickers;
  };
  // Commas separate tickers, whitespace including newlines is trimmed from each piece, empty
  // pieces vanish and the rest is upper-cased. "aapl,, msft ," splits into "aapl", "", " msft "
  // and "", which leaves AAPL and MSFT. Repeats stay, so "AAPL,aapl" counts as 2.
  const Case cases[] = {
      {"", {}},
      {"aapl,, msft ,", {"AAPL", "MSFT"}},
      {"AAPL,aapl", {"AAPL", "AAPL"}},
      {" , ,\n", {}},
      {"nvda\n,btc-usd", {"NVDA", "BTC-USD"}},
  };
  ComposerRig rig;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(composerResolvedTickers(c.input), c.tickers);
    rig.research().tickersInput.set(c.input);
    EXPECT_EQ(rig.view->resolvedTickers().size(), static_cast<qsizetype>(c.tickers.size()));
    EXPECT_EQ(rig.view->basketBanner()->subtitle(),
              QString::number(c.tickers.size()) + " tracked symbols selected for the next run.");
  }
  // The controller still holds the input of the last row, so a row appended to the table changes
  // what this line must expect.
  EXPECT_EQ(rig.research().resolvedTickers(), (std::vector<std::string>{"NVDA", "BTC-USD"}));
}

// The title comes from looking up the selected id in the watchlists, not from comparing tickers:
// TSLA is not in the list, yet its name stays. An id that matches no list gives the same title as
// no selection.
TEST(RunComposerFrame, BasketBannerNamesTheSelectedWatchlistEvenAfterEdits) {
  ComposerRig rig;
  EXPECT_EQ(rig.view->basketBanner()->title(), "Scratch Basket");
  rig.research().watchlists.set({Watchlist{"w1", "Core Watchlist", {"MSFT"}, "", ""}});
  rig.research().selectedWatchlistID.set("w1");
  rig.research().tickersInput.set("TSLA");
  EXPECT_EQ(rig.view->basketBanner()->title(), "Core Watchlist");
  rig.research().selectedWatchlistID.set("missing");
  EXPECT_EQ(rig.view->basketBanner()->title(), "Scratch Basket");
}

TEST(RunComposerFrame, ResearchModeBannerDetailAndReadinessFollowRuntimeAndKeys) {
  AppSecretsStatus validated;
  validated.openAIAPIKeyValidated = true;
  AppSecretsStatus unvalidated;
  AppSecretsStatus withMessage;
  // A message and a validated flag together show that the two outputs have separate sources: the
  // detail takes the message, while readiness still follows the flag.
  withMessage.validationMessages = {{"openai_api_key", "Key rejected: 401"}};
  withMessage.openAIAPIKeyValidated = true;
  struct Case {
    LLMRuntime runtime;
    std::optional<AppSecretsStatus> status;
    std::string key;
    const char *title;
    const char *subtitle;
    const char *detail;
    bool ready;
  };
  const char *cloudTitle = "Cloud";
  const char *cloudSubtitle = "Price observations using OpenAI";
  // For the cloud runtime a backend status outranks the local key: "sk-1" alone is ready, but with
  // an unvalidated status it is not. Without a status any non-empty key counts, even three spaces,
  // because the key is not trimmed.
  const Case cases[] = {
      {LLMRuntime::localMLX, std::nullopt, "", "Native (MLX)", "Native MLX · runs locally on the CPU",
       "MLX selected; local readiness is checked before use.", true},
      {LLMRuntime::localOllama, std::nullopt, "", "Ollama — no longer supported",
       "Ollama is no longer supported. Select Native MLX or Cloud.",
       "Saved Ollama setting is unsupported. Select Native MLX or Cloud below.", true},
      {LLMRuntime::cloud, std::nullopt, "", cloudTitle, cloudSubtitle, "OpenAI key required for cloud research.", false},
      {LLMRuntime::cloud, std::nullopt, "   ", cloudTitle, cloudSubtitle, "OpenAI key stored locally; validation pending.",
       true},
      {LLMRuntime::cloud, std::nullopt, "sk-1", cloudTitle, cloudSubtitle, "OpenAI key stored locally; validation pending.",
       true},
      {LLMRuntime::cloud, validated, "", cloudTitle, cloudSubtitle, "OpenAI key validated.", true},
      {LLMRuntime::cloud, unvalidated, "sk-1", cloudTitle, cloudSubtitle, "OpenAI key requires attention.", false},
      {LLMRuntime::cloud, withMessage, "", cloudTitle, cloudSubtitle, "Key rejected: 401", true},
  };
  ComposerRig rig;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.detail);
    KeychainSecrets secrets;
    secrets.openAIKey = c.key;
    rig.settings().secrets.set(secrets);
    // Set on every row, nullopt included, so that a status from the row before cannot decide this
    // one.
    rig.settings().backendSecretsStatus.set(c.status);
    rig.research().llmRuntime.set(c.runtime);
    EXPECT_EQ(rig.view->modeBanner()->title(), QString::fromUtf8(c.title));
    EXPECT_EQ(rig.view->modeBanner()->subtitle(), QString::fromUtf8(c.subtitle));
    ReadinessChip &chip = *rig.view->researchModeChip();
    EXPECT_EQ(chip.detail(), QString::fromStdString(c.detail));
    EXPECT_EQ(chip.isReady(), c.ready);
    EXPECT_EQ(chip.signColor(), c.ready ? AppPalette::success : AppPalette::ember);
  }
}

TEST(RunComposerFrame, MarketAccessIsNotReadyOnlyForAnErrorHealthStatus) {
  ComposerRig rig;
  const std::pair<DiagnosticSeverity, bool> cases[] = {{DiagnosticSeverity::info, true},
                                                       {DiagnosticSeverity::success, true},
                                                       {DiagnosticSeverity::warning, true},
                                                       {DiagnosticSeverity::error, false}};
  for (const auto &[severity, ready] : cases) {
    // The severity is part of the message, so a detail left over from the previous row would fail
    // the comparison.
    rig.settings().healthStatus.set({severity, "Provider says " + std::string(toRaw(severity))});
    EXPECT_EQ(rig.view->marketAccessChip()->isReady(), ready) << toRaw(severity);
    EXPECT_EQ(rig.view->marketAccessChip()->detail().toStdString(), "Provider says " + std::string(toRaw(severity)));
  }
  EXPECT_EQ(rig.view->marketAccessChip()->title(), "Market Access");
  // The last status set above is an error, so this also shows that the market data chip does not
  // follow the health status.
  EXPECT_TRUE(rig.view->marketDataChip()->isReady());
  EXPECT_EQ(rig.view->marketDataChip()->detail(), "Observed daily prices with source timestamps.");
}

TEST(RunComposerBasket, TypingPersistsEveryKeystrokeAndKeepsTheFieldBeingTypedIn) {
  ComposerRig rig;
  // The loop compares the stored text with prefixes of the typed text, which only works from an
  // empty field.
  rig.research().tickersInput.set("");
  QLineEdit *edit = rig.basket().tickersField()->lineEdit();
  edit->setFocus();
  EXPECT_TRUE(rig.basket().tokenCloud()->isHidden()) << "no tokens for an empty field";
  const std::string typed = "aapl,ms";
  // n is the length of the prefix typed so far. After the fifth key the store must hold "aapl,"
  // with its comma; writing parsed tickers back into the field would drop the comma and put the
  // cursor at 4 instead of 5.
  for (std::size_t n = 1; n <= typed.size(); ++n) {
    QTest::keyClick(edit, typed[n - 1]);
    EXPECT_EQ(rig.storedText(draftkey::tickersInput), typed.substr(0, n)) << "after keystroke " << n;
    EXPECT_EQ(edit->cursorPosition(), static_cast<int>(n)) << "the change signal did not reset the field";
  }
  EXPECT_EQ(edit->text(), "aapl,ms") << "the field keeps the text as typed";
  EXPECT_EQ(rig.basket().tokenCloud()->items(), (QStringList{"AAPL", "MS"}));
  EXPECT_FALSE(rig.basket().tokenCloud()->isHidden());

  QLineEdit *start = rig.basket().startField()->lineEdit();
  QTest::keyClicks(start, "x");
  EXPECT_EQ(rig.storedText(draftkey::startDate), rig.research().startDate());
  EXPECT_EQ(rig.research().startDate().back(), 'x') << "nothing validates the typed date";

  // The draft comes back in a new coordinator on the same defaults file.
  rig.view.reset();
  // The view is built on the coordinator, so it is destroyed first.
  rig.coordinator.reset();
  // Flushed before the file is opened again; the new defaults object can then only have the text
  // from disk, not from memory shared with the old one.
  rig.base.defaults->flush();
  rig.base.defaults = std::make_shared<UserDefaults>(rig.defaultsFile);
  auto again = rig.base.make(false);
  RunComposerView restored(*again);
  EXPECT_EQ(restored.basketStage()->tickersField()->text(), "aapl,ms");
}

TEST(RunComposerBasket, PresetsCountCalendarDaysInTheLocalZoneAndPersistBothDates) {
  struct Case {
    const char *zone;
    std::int64_t now; // unix seconds
    const char *preset;
    const char *start;
    const char *end;
  };
  // The windows are fixed day counts, 90, 180, 365 and 730, rather than calendar months. 180 days
  // before 2025-03-19 is 2024-09-20, where six calendar months would give the 19th. The end date
  // is the local day, so New York expects the 19th although UTC has reached the 20th.
  const Case cases[] = {
      // 22:30 on 19 March in New York (UTC is already the 20th); the window crosses the spring change.
      {"America/New_York", 1742437800, "3M", "2024-12-19", "2025-03-19"},
      {"America/New_York", 1742437800, "6M", "2024-09-20", "2025-03-19"},
      // 05:00 on 1 March 2024 in Tokyo, the day after a leap day (UTC is still 29 February).
      {"Asia/Tokyo", 1709236800, "1Y", "2023-03-02", "2024-03-01"},
      {"Asia/Tokyo", 1709236800, "2Y", "2022-03-02", "2024-03-01"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.preset);
    // Declared before the rig, so the zone outlives every object that may format a date with it.
    test::ScopedTimeZone zone(c.zone);
    // A new rig per row keeps dates stored by one preset from satisfying the checks of the next.
    ComposerRig rig;
    rig.base.clock->setWall(dateFromUnixSeconds(static_cast<double>(c.now)));
    rig.research().endDate.set("2031-01-01"); // typed in the future; the preset replaces it
    PremiumButton *button = nullptr;
    for (PremiumButton *candidate : rig.basket().presetButtons())
      if (candidate->text() == QString::fromUtf8(c.preset))
        button = candidate;
    // Stops the test here if no button carries the caption, since the lines below dereference the
    // pointer.
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Set date window to last ") + c.preset);
    button->click();
    EXPECT_EQ(rig.research().startDate(), c.start);
    EXPECT_EQ(rig.research().endDate(), c.end);
    EXPECT_EQ(rig.storedText(draftkey::startDate), c.start);
    EXPECT_EQ(rig.storedText(draftkey::endDate), c.end);
    EXPECT_EQ(rig.basket().startField()->text(), c.start);
    EXPECT_EQ(rig.basket().endField()->text(), c.end);
  }
}

TEST(RunComposerBasket, TheWholeStageIsDisabledWhileARunIsInProgress) {
  ComposerRig rig;
  rig.research().isRunning.set(true);
  // Qt disables the children of a disabled widget, so the field ignores keys and the preset
  // ignores click() without a flag of their own.
  EXPECT_FALSE(rig.basket().isEnabled());
  const std::string before = rig.research().tickersInput();
  QTest::keyClicks(rig.basket().tickersField()->lineEdit(), "zz");
  rig.basket().presetButtons().front()->click();
  EXPECT_EQ(rig.research().tickersInput(), before);
  rig.research().isRunning.set(false);
  EXPECT_TRUE(rig.basket().isEnabled());
}

} // namespace
} // namespace lv
