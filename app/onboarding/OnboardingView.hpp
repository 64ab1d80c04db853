// The first-run guide laid over the main window: research model, key, universe and the limits, in four steps.
#pragma once

#include "app/onboarding/OnboardingPresentation.hpp"

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QVariantAnimation;

namespace lv {

class AppCoordinator;
class AsyncActionButton;
class IllustrationView;
class PremiumButton;
class SpringAnimator;
class UserDefaults;

inline constexpr std::string_view kOnboardingStepKey = "onboarding.currentStep";
inline constexpr std::string_view kOnboardingAcknowledgedKey = "onboarding.hasAcknowledgedDisclaimer";
inline constexpr std::chrono::milliseconds kOnboardingLaunchDelay{320};

// The four capsules above the step: those up to the current step are lit. A change of step
// eases each capsule's colour over 0.25 s.
class OnboardingStepIndicator final : public QWidget {
  Q_OBJECT
public:
  explicit OnboardingStepIndicator(QWidget *parent = nullptr);
  void setStep(std::int64_t step);
  int litCount() const;
  // The colour capsule `index` is drawn in now, mid-change included.
  QColor capsuleColor(int index) const;
  // The colour change, for driving its clock in tests.
  QVariantAnimation &colorAnimation() { return *fade_; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor targetColor(int index) const;

  std::int64_t step_ = 0;
  std::array<QColor, 4> from_;
  QVariantAnimation *fade_;
};

// Drawn over the step column while one step replaces another: the old step leaves towards the
// leading edge fading out, the new one comes in from the trailing edge fading in.
class OnboardingStepTransition final : public QWidget {
  Q_OBJECT
public:
  explicit OnboardingStepTransition(QWidget *parent);
  // Pictures of the two steps and where each stands in the parent.
  void start(const QPixmap &leaving, const QRect &leavingArea, const QPixmap &arriving, const QRect &arrivingArea);
  void setProgress(qreal progress);
  qreal progress() const { return progress_; }
  qreal leavingOffset() const { return -progress_ * width(); }
  qreal arrivingOffset() const { return (1 - progress_) * width(); }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QPixmap leaving_;
  QPixmap arriving_;
  QPoint leavingAt_;
  QPoint arrivingAt_;
  qreal progress_ = 0;
};

// Covers the whole window with a dimmed backdrop that takes every click, the card centred on it.
// The step lives in the defaults, so quitting half-way resumes there. The card has no close control:
// only "Open Lumbrevault" on the last step ends it.
class OnboardingView final : public QWidget {
  Q_OBJECT
public:
  OnboardingView(AppCoordinator &coordinator, OnboardingPresentation presentation, QWidget *parent = nullptr);

  // The stored step, unclamped (0 when unset); the texts follow it clamped to 0...3.
  std::int64_t currentStep() const;
  int displayIndex() const;
  bool isSavingKey() const { return isSavingKey_; }
  const std::optional<std::string> &keySaveError() const { return keySaveError_; }
  bool launchBurst() const { return launchBurst_; }
  // The scale of "Open Lumbrevault": 1.0, swelling to 1.1 on a springy launch.
  qreal launchScale() const;
  // The motions, for driving their clocks in tests.
  SpringAnimator &launchSwell() { return *launchSwell_; }
  SpringAnimator &stepMotion() { return *stepMotion_; }
  OnboardingStepTransition *stepTransition() const { return transition_; }

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  friend class OnboardingTasks;

  void placeCard();
  // Back, Next and Skip move with the step motion; "Open Watchlists" jumps.
  void setCurrentStep(std::int64_t step, bool animated);
  void refreshStep();
  void refreshStepContent();
  void refreshKeyState();
  void refreshRuntime();
  void buildModeStep(QVBoxLayout *layout);
  void buildKeyStep(QVBoxLayout *layout);
  void buildUniverseStep(QVBoxLayout *layout);
  void buildDisclaimerStep(QVBoxLayout *layout);
  void saveKey();
  void launch();
  void completeOnboarding();
  void finishKeySave(bool saved);

  AppCoordinator &coordinator_;
  OnboardingPresentation presentation_;
  UserDefaults &defaults_;

  bool launchBurst_ = false;
  std::string apiKeyDraft_;
  bool isSavingKey_ = false;
  std::optional<std::string> keySaveError_;
  std::int64_t shownContentStep_ = -1;   // the step whose interactive area is built
  bool contentBuilt_ = false;

  QWidget *card_ = nullptr;
  IllustrationView *illustration_ = nullptr;
  QVBoxLayout *illustrationSlot_ = nullptr;
  QLabel *stepNumber_ = nullptr;
  OnboardingStepIndicator *indicator_ = nullptr;
  QWidget *stepColumn_ = nullptr;
  OnboardingStepTransition *transition_ = nullptr;
  SpringAnimator *stepMotion_ = nullptr;
  SpringAnimator *launchSwell_ = nullptr;
  QLabel *title_ = nullptr;
  QLabel *subtitle_ = nullptr;
  QWidget *stepContent_ = nullptr;
  QVBoxLayout *stepContentLayout_ = nullptr;
  PremiumButton *back_ = nullptr;
  PremiumButton *skip_ = nullptr;
  PremiumButton *next_ = nullptr;
  PremiumButton *getStarted_ = nullptr;

  // Widgets of the interactive area of the step shown; null on the other steps.
  QWidget *runtimeArea_ = nullptr;
  QLineEdit *keyField_ = nullptr;
  AsyncActionButton *saveKey_ = nullptr;
  QLabel *storedLocally_ = nullptr;
  QWidget *storedLocallySymbol_ = nullptr;
  QLabel *keyError_ = nullptr;
  QCheckBox *disclaimer_ = nullptr;
  QLabel *disclaimerText_ = nullptr; // the box's sentence, wrapped; a click on it toggles the box
  QLabel *acknowledgeHint_ = nullptr; // says why "Open Lumbrevault" cannot be pressed yet
};

} // namespace lv
