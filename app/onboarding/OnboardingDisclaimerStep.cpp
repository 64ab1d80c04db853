// The disclaimer step: the product's limits and the acknowledgement that unlocks "Open Lumbrevault".
#include "app/onboarding/OnboardingView.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/onboarding/OnboardingSteps.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lv {

// Builds the step in which the user accepts the limits of the product: a tinted notice on top, a
// check box with its sentence below it, and a hint for as long as the box is empty. The stored
// acknowledgement sets the box and the hint while the widgets are made. From then on a toggle
// writes the answer to the defaults and brings getStarted_ and the hint in line with it. The
// button getStarted_ is not made here and must exist before the box can be toggled.
void OnboardingView::buildDisclaimerStep(QVBoxLayout *layout) {
  QWidget *parent = layout->parentWidget();
  layout->setSpacing(14);
  auto *notice = new QWidget(parent);
  notice->setObjectName("onboarding_disclaimer_notice");
  notice->setMaximumWidth(420);
  notice->setAttribute(Qt::WA_StyledBackground);
  // The selector names this widget, so the border and tint stay off the labels inside it. HexArgb
  // keeps the alpha in the colour string, which the default format of name() would drop, leaving a
  // solid fill.
  notice->setStyleSheet(QString("#onboarding_disclaimer_notice { background: %1; border: 1px solid %2; "
                                "border-radius: 12px; }")
                            .arg(withOpacity(AppPalette::ember, 0.06).name(QColor::HexArgb),
                                 withOpacity(AppPalette::ember, 0.25).name(QColor::HexArgb)));
  auto *noticeColumn = new QVBoxLayout(notice);
  noticeColumn->setContentsMargins(14, 14, 14, 14);
  noticeColumn->setSpacing(8);
  auto *headline = new QHBoxLayout();
  headline->addWidget(new SymbolView("info.circle.fill", 13, AppPalette::ice, SymbolWeight::semibold, notice));
  QLabel *headlineText = makeLabel("Lumbrevault is a research tool, not a financial advisor.",
                                   systemFont(13, QFont::DemiBold), AppPalette::ice, notice);
  // With a margin of 14 on both sides of a notice at most 420 wide, text has 392 at best, so long
  // sentences must wrap.
  headlineText->setWordWrap(true);
  headline->addWidget(headlineText, 1);
  noticeColumn->addLayout(headline);
  auto *limits = makeLabel(QString::fromUtf8("• Generated research may be inaccurate, incomplete, or out of date.\n"
                                             "• Research theses are not personalized advice and may not suit your "
                                             "situation.\n"
                                             "• Portfolio transactions are virtual. Lumbrevault never connects to a "
                                             "broker or places real orders.\n"
                                             "• You are responsible for your own investment decisions."),
                           systemFont(12, QFont::Normal), AppPalette::mutedText, notice);
  limits->setObjectName("onboarding_disclaimer_lines");
  limits->setWordWrap(true);
  noticeColumn->addWidget(limits);
  layout->addLayout(boundedRow(notice));

  // A check box cannot wrap its text, so the sentence is a wrapped label beside a bare box.
  const QString acknowledgement =
      "I understand Lumbrevault does not provide investment advice and I am responsible for my own decisions.";
  auto *acknowledgementRow = new QWidget(parent);
  acknowledgementRow->setMaximumWidth(420);
  auto *acknowledgementLine = new QHBoxLayout(acknowledgementRow);
  acknowledgementLine->setContentsMargins(0, 0, 0, 0);
  acknowledgementLine->setSpacing(8);
  disclaimer_ = new QCheckBox(acknowledgementRow);
  disclaimer_->setObjectName("onboarding_disclaimer_toggle");
  // The box carries no text of its own, so a screen reader gets the sentence from here.
  disclaimer_->setAccessibleName(acknowledgement);
  acknowledgementLine->addWidget(disclaimer_, 0, Qt::AlignTop);
  disclaimerText_ = makeLabel(acknowledgement, systemFont(12, QFont::Normal), AppPalette::ice, acknowledgementRow);
  disclaimerText_->setObjectName("onboarding_disclaimer_text");
  disclaimerText_->setWordWrap(true);
  disclaimerText_->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so mouse events on the sentence are passed to this view's
  // event filter.
  disclaimerText_->installEventFilter(this);
  acknowledgementLine->addWidget(disclaimerText_, 1);
  // No stored answer counts as not acknowledged.
  const bool acknowledged = defaults_.boolValue(kOnboardingAcknowledgedKey).value_or(false);
  // Set before the toggled signal is connected, so restoring a stored tick neither writes the
  // defaults again nor touches getStarted_.
  disclaimer_->setChecked(acknowledged);
  layout->addLayout(boundedRow(acknowledgementRow));
  // The faded button alone does not say what it waits for.
  acknowledgeHint_ = makeLabel("Tick the box above to open Lumbrevault.", systemFont(12, QFont::Normal),
                               AppPalette::ember, parent);
  acknowledgeHint_->setObjectName("onboarding_acknowledge_hint");
  acknowledgeHint_->setVisible(!acknowledged);
  layout->addWidget(acknowledgeHint_);
  connect(disclaimer_, &QCheckBox::toggled, this, [this](bool checked) {
    defaults_.set(kOnboardingAcknowledgedKey, checked);
    getStarted_->setEnabled(checked);
    acknowledgeHint_->setVisible(!checked);
  });
}

} // namespace lv
