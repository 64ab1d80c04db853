// The workbench screen's frame: loading, the single-flight operation runner, the status overlay, the export.
#include "app/intel/IntelligenceWorkbenchView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/intel/SharedWorkbench.hpp"
#include "core/foundation/FailureText.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

namespace lv {

namespace {

// The load runs off the GUI thread: it verifies the whole archive, source files included.
Async<void> loadWorkbenchCopy(TaskScope &scope, QPointer<IntelligenceWorkbenchView> view,
                              std::shared_ptr<IntelligenceWorkbenchStore> store) {
  std::function<IntelligenceArchive()> load = [store] { return store->load(); };
  std::optional<IntelligenceArchive> loaded;
  std::exception_ptr failure;
  try {
    loaded = co_await scope.background(load);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!view)
    co_return;
  if (loaded)
    view->applyArchive(std::move(*loaded));
  else
    view->setError(failureText(failure, "Unknown failure."));
}

// A closed screen lets the store finish; only the screen's part of the ending is skipped.
Async<void> runWorkbenchOperation(TaskScope &scope, QPointer<IntelligenceWorkbenchView> view,
                                  std::shared_ptr<IntelligenceWorkbenchStore> store,
                                  IntelligenceWorkbenchView::Operation operation, std::function<void()> onSuccess) {
  std::exception_ptr failure;
  try {
    co_await scope.background(operation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!view)
    co_return;
  if (failure) {
    view->setError(failureText(failure, "Unknown failure."));
    view->operationEnded();
    co_return;
  }
  if (onSuccess)
    onSuccess();
  co_await loadWorkbenchCopy(scope, view, std::move(store));
  if (view)
    view->operationEnded();
}

// Encoding and writing grow with the archive, so both run off the GUI thread; the copy is the one
// the screen showed when the user asked. Success shows nothing.
Async<void> exportWorkbenchArchive(TaskScope &scope, QPointer<IntelligenceWorkbenchView> view,
                                   std::filesystem::path target, std::shared_ptr<const IntelligenceArchive> archive) {
  const std::function<void()> write = [target = std::move(target), archive = std::move(archive)] {
    writeFileAtomically(target, SelectionHash::data(toJson(*archive)));
  };
  std::exception_ptr failure;
  try {
    co_await scope.background(write);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!view)
    co_return;
  if (failure)
    view->setError(failureText(failure, "Unknown failure."));
  view->operationEnded();
}

} // namespace

QLabel *workbenchPlainLabel(const std::string &text, QWidget *parent, bool caption) {
  auto *label = new QLabel(QString::fromStdString(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (caption) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
  }
  return label;
}

QLabel *workbenchLink(const QString &title, const QUrl &target, IntelligenceWorkbenchView &view, QWidget *parent,
                      bool allowLocalFile) {
  auto *link = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(title.toHtmlEscaped()), parent);
  link->setTextFormat(Qt::RichText);
  QObject::connect(link, &QLabel::linkActivated, link, [&view, target, allowLocalFile] {
    const bool secureWeb = target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                           !target.host().isEmpty();
    if (secureWeb || (allowLocalFile && target.isLocalFile()))
      urlOpenerOf(view.coordinator().dependencies()).openUrl(target);
  });
  return link;
}

bool workbenchUrlParses(const std::string &text) {
  return !text.empty() && QUrl(QString::fromStdString(text), QUrl::StrictMode).isValid();
}

IntelligenceWorkbenchView::IntelligenceWorkbenchView(AppCoordinator &coordinator, QWidget *parent,
                                                     std::shared_ptr<IntelligenceWorkbenchStore> store)
    : QWidget(parent), coordinator_(coordinator), store_(store ? std::move(store) : sharedIntelligenceWorkbench()) {
  setObjectName("intelligence_workbench");
  // The 1000 × 650 minimum belongs to the intelligence window, which sets it on its content; in the
  // main window the screen has the detail area's width.
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_, 1);
  tabs_->addTab(makeWorkbenchEvidenceTab(*this), "Evidence");
  tabs_->addTab(makeWorkbenchTimelineTab(*this), "Timelines");
  auto *sources = new QScrollArea(tabs_);
  sources->setWidgetResizable(true);
  sources->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The forms wrap to the tab's width; a page never scrolls sideways.
  sources->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sources->setWidget(makeWorkbenchSourcesTab(*this));
  // A single ampersand would be read as a shortcut mark.
  tabs_->addTab(sources, "Sources && watch rules");

  busyRow_ = new QWidget(this);
  auto *busyLayout = new QHBoxLayout(busyRow_);
  auto *spinner = new QProgressBar(busyRow_);
  spinner->setRange(0, 0);
  spinner->setMaximumWidth(60);
  spinner->setTextVisible(false);
  busyLayout->addStretch();
  busyLayout->addWidget(spinner);
  busyText_ = new QLabel(busyRow_);
  busyLayout->addWidget(busyText_);
  cancelButton_ = new QPushButton("Cancel", busyRow_);
  busyLayout->addWidget(cancelButton_);
  busyLayout->addStretch();
  connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelOperation(); });
  layout->addWidget(busyRow_);

  errorLine_ = new QLabel(this);
  errorLine_->setTextFormat(Qt::PlainText);
  errorLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorLine_->setWordWrap(true);
  errorLine_->setAlignment(Qt::AlignCenter);
  errorLine_->setStyleSheet("color: #ff5a5a;");
  layout->addWidget(errorLine_);
  refreshAll();
}

IntelligenceWorkbenchView::~IntelligenceWorkbenchView() = default;

void IntelligenceWorkbenchView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Minimising shows nothing new; coming back from another screen reads what changed meanwhile, or
  // joins the read still under way.
  if (event->spontaneous() || (appearLoad_.isActive() && !appearLoad_.isCancelled()))
    return;
  appearLoad_ = coordinator_.tasks().spawn(
      loadWorkbenchCopy(coordinator_.tasks(), QPointer<IntelligenceWorkbenchView>(this), store_));
}

void IntelligenceWorkbenchView::reload() {
  coordinator_.tasks().spawn(loadWorkbenchCopy(coordinator_.tasks(), QPointer<IntelligenceWorkbenchView>(this), store_));
}

void IntelligenceWorkbenchView::perform(Operation operation, std::function<void()> onSuccess) {
  if (busy_) {
    setError(std::string(kSourceOperationRunningText));
    return;
  }
  busy_ = true;
  busyText_->setText(QString::fromUtf8("Reading source\u2026"));
  error_.reset();
  task_ = coordinator_.tasks().spawn(runWorkbenchOperation(coordinator_.tasks(), QPointer<IntelligenceWorkbenchView>(this),
                                                           store_, std::move(operation), std::move(onSuccess)));
  refreshAll();
}

void IntelligenceWorkbenchView::cancelOperation() { task_.cancel(); }

void IntelligenceWorkbenchView::exportArchive() {
  // One operation at a time; the error line keeps what it showed, as a failed export only sets it.
  if (busy_) {
    setError(std::string(kSourceOperationRunningText));
    return;
  }
  const std::optional<QString> chosen =
      fileDialogsOf(coordinator_.dependencies()).saveFileName(this, "intelligence-workbench.json", QString());
  if (!chosen || chosen->isEmpty())
    return;
  busy_ = true;
  busyText_->setText(QString::fromUtf8("Writing archive\u2026"));
  task_ = coordinator_.tasks().spawn(exportWorkbenchArchive(coordinator_.tasks(),
                                                            QPointer<IntelligenceWorkbenchView>(this),
                                                            std::filesystem::path(chosen->toStdString()),
                                                            archive_));
  refreshAll();
}

const EvidenceCapture *IntelligenceWorkbenchView::selectedCapture() const {
  if (form_.captureID.empty())
    return nullptr;
  for (const EvidenceCapture &capture : archive_->captures)
    if (capture.id == form_.captureID)
      return &capture;
  return nullptr;
}

void IntelligenceWorkbenchView::applyArchive(IntelligenceArchive archive) {
  archive_ = std::make_shared<const IntelligenceArchive>(std::move(archive));
  ++archiveGeneration_;
  refreshAll();
}

void IntelligenceWorkbenchView::setError(std::optional<std::string> error) {
  error_ = std::move(error);
  refreshAll();
}

void IntelligenceWorkbenchView::operationEnded() {
  busy_ = false;
  refreshAll();
}

void IntelligenceWorkbenchView::refreshAll() {
  busyRow_->setVisible(busy_);
  errorLine_->setVisible(error_.has_value());
  errorLine_->setText(error_ ? QString::fromStdString(*error_) : QString());
  for (const std::function<void()> &refresh : refreshers_)
    refresh();
}

} // namespace lv
