// The realtime panel: live quote polling switched on and off, its source, and the chart model's streaming status.
#include "app/settings/RealtimeStreamingPanel.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumField.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/settings/SettingsPresentation.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lv {

// Builds its widgets once and then shows the chart store in them: the switch and the banner sit in
// slots whose widget can be replaced, while the source label stays and only gets new text. A
// change of the store schedules refresh_, and the constructor calls refresh() itself so the slots
// are filled before any change arrives. A press goes the other way: toggleStreaming() writes the
// flag to the store and calls the coordinator, but touches no widget.
RealtimeStreamingPanel::RealtimeStreamingPanel(AppCoordinator &viewModel, ChartStore &chartStore, QWidget *parent)
    : QWidget(parent), viewModel_(viewModel), chartStore_(chartStore), refresh_(*this, [this] { refresh(); }) {
  setObjectName(QStringLiteral("settings_realtime"));
  QVBoxLayout *stack = nullptr;
  QWidget *content = stackWidget(14, &stack);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Real-Time Data"), QStringLiteral("Streaming controls"), content));
  auto *row = new QHBoxLayout;
  row->setSpacing(12);
  switchSlot_ = new WidgetSlot(content);
  row->addWidget(switchSlot_, 0, Qt::AlignVCenter);
  dataSource_ = makeLabel(QString(), systemFont(13, QFont::DemiBold), AppPalette::ice);
  dataSource_->setObjectName(QStringLiteral("realtime_data_source"));
  dataSource_->setContentsMargins(12, 11, 12, 11);
  dataSource_->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; color: %2; }")
                                 .arg(white(0.08).name(QColor::HexArgb), AppPalette::ice.name()));
  row->addWidget(new PremiumField(QStringLiteral("Data Source"), std::nullopt, dataSource_, content), 1, Qt::AlignVCenter);
  stack->addLayout(row);
  bannerSlot_ = new WidgetSlot(content);
  stack->addWidget(bannerSlot_);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(glassPanel(content));

  connect(&chartStore_, &ObservableStore::changed, this, [this] { refresh_.schedule(); });
  refresh();
}

// Looked up in the slot on each call, because refresh() may have put a new chip there; do not keep
// the pointer across a redraw. The cast gives null while the slot holds no chip.
OptionChip *RealtimeStreamingPanel::streamingSwitch() const { return qobject_cast<OptionChip *>(switchSlot_->current()); }

PremiumStatusBanner *RealtimeStreamingPanel::statusBanner() const {
  return qobject_cast<PremiumStatusBanner *>(bannerSlot_->current());
}

void RealtimeStreamingPanel::toggleStreaming() {
  // The flag is flipped before the coordinator is called, so that call finds the new value in the
  // store.
  chartStore_.realtimeStreamingEnabled.set(!chartStore_.realtimeStreamingEnabled());
  // Not awaited and not kept: the coordinator's generation counter keeps only the newest loop.
  viewModel_.startRealtimeStreamingIfNeeded();
}

void RealtimeStreamingPanel::refresh() {
  const bool enabled = chartStore_.realtimeStreamingEnabled();
  const QString title = enabled ? QStringLiteral("Streaming On") : QStringLiteral("Streaming Off");
  const QColor tint = enabled ? AppPalette::success : AppPalette::mutedText;
  OptionChip *chip = streamingSwitch();
  // The chip is replaced only when its title or tint is out of date, so a change of the message
  // alone leaves it in place. The null test comes first for the first redraw, when the slot is
  // still empty.
  if (!chip || chip->titleLabel()->text() != title || chip->tint() != tint) {
    chip = new OptionChip(title, std::nullopt, enabled, tint);
    chip->setObjectName(QStringLiteral("toggle_realtime_streaming"));
    connect(chip, &QAbstractButton::clicked, this, [this] { toggleStreaming(); });
    switchSlot_->replace(chip);
  }
  dataSource_->setText(QString::fromStdString(chartStore_.realtimeDataSource()));
  const DiagnosticStatus &status = chartStore_.streamingStatus();
  // The tint follows the message as well as the severity: "Stream error" gets the danger tint even
  // at severity info.
  showBanner(*bannerSlot_, QStringLiteral("Streaming Status"), QString::fromStdString(status.message),
             streamingBannerTint(status));
}

} // namespace lv
