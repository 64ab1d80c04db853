// The research ticket: header, basket and mode banners, readiness chips and the four stages of a run.
#pragma once

#include "core/records/SharedEnums.hpp"

#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;

namespace lv {

class AppCoordinator;
class InsightTag;
class PremiumStatusBanner;
class RunComposerBasketStage;
class RunComposerFooterStage;
class RunComposerRuntimeStage;
class RunComposerStrategyStage;
class SymbolView;
struct AppSecretsStatus;
struct KeychainSecrets;

// Split on commas, trimmed, upper-cased, empty pieces dropped; input order and repeats kept.
std::vector<std::string> composerResolvedTickers(std::string_view tickersInput);
// The "Research Mode" chip's detail line and ready flag.
std::string researchModeDetail(LLMRuntime runtime, const std::optional<AppSecretsStatus> &keyStatus,
                               const KeychainSecrets &secrets);
bool modelReadinessOK(LLMRuntime runtime, const std::optional<AppSecretsStatus> &keyStatus,
                      const KeychainSecrets &secrets);
// "Cloud", "Ollama — no longer supported" or "Native (MLX)".
QString composerRuntimeLabel(LLMRuntime runtime);

// One readiness chip: a check mark or warning sign beside a title and a two-line detail.
class ReadinessChip : public QWidget {
  Q_OBJECT
public:
  ReadinessChip(const QString &title, QWidget *parent = nullptr);
  void setState(const QString &detail, bool ready);
  bool isReady() const { return ready_; }
  QString title() const;
  QString detail() const;
  // The colour of the sign and the border: success when ready, ember otherwise.
  QColor signColor() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  bool ready_ = true;
  bool hasState_ = false;
  SymbolView *readySign_;
  SymbolView *warningSign_;
  QLabel *title_;
  QLabel *detail_;
};

// Holds no draft of its own: every text is read from the coordinator's stores on each change it
// publishes and updated in place, so a field being typed in keeps its focus and cursor.
class RunComposerView : public QWidget {
  Q_OBJECT
public:
  explicit RunComposerView(AppCoordinator &coordinator, QWidget *parent = nullptr);

  // Read afresh from the draft each time.
  QStringList resolvedTickers() const;

  PremiumStatusBanner *basketBanner() const { return basketBanner_; }
  PremiumStatusBanner *modeBanner() const { return modeBanner_; }
  InsightTag *observationsTag() const { return observationsTag_; }
  // "Market Access", "Research Mode", "Market Data".
  ReadinessChip *marketAccessChip() const { return marketAccess_; }
  ReadinessChip *researchModeChip() const { return researchMode_; }
  ReadinessChip *marketDataChip() const { return marketData_; }
  RunComposerBasketStage *basketStage() const { return basket_; }
  RunComposerRuntimeStage *runtimeStage() const { return runtime_; }
  RunComposerStrategyStage *strategyStage() const { return strategy_; }
  RunComposerFooterStage *footerStage() const { return footer_; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  QWidget *buildHeader();
  void refresh();

  AppCoordinator &coordinator_;
  // The script last seen, to tell a script change from any other; watching starts once shown.
  std::string seenScript_;
  bool appeared_ = false;

  PremiumStatusBanner *basketBanner_ = nullptr;
  PremiumStatusBanner *modeBanner_ = nullptr;
  InsightTag *observationsTag_ = nullptr;
  ReadinessChip *marketAccess_ = nullptr;
  ReadinessChip *researchMode_ = nullptr;
  ReadinessChip *marketData_ = nullptr;
  RunComposerBasketStage *basket_ = nullptr;
  RunComposerRuntimeStage *runtime_ = nullptr;
  RunComposerStrategyStage *strategy_ = nullptr;
  RunComposerFooterStage *footer_ = nullptr;
};

} // namespace lv
