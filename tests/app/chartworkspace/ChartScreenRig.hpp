// A Charts screen on the coordinator rig, with a scripted web renderer in place of the web page.
#pragma once

#include "tests/app/core/CoordinatorRig.hpp"

#include "app/charts/ChartDrawingToolbar.hpp"
#include "app/chartworkspace/ChartCanvas.hpp"
#include "app/chartworkspace/ChartView.hpp"
#include "app/chartworkspace/ChartWebRenderer.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lv::testing {

// Records what the canvas hands it; tests speak for the page through `callbacks`.
class ScriptedWebRenderer final : public ChartWebRenderer {
public:
  ScriptedWebRenderer(ChartWebCallbacks given, QWidget *parent, ScriptedWebRenderer *&current)
      : callbacks(std::move(given)), view_(new QWidget(parent)), current_(current) {
    current_ = this;
  }
  ~ScriptedWebRenderer() override {
    if (current_ == this)
      current_ = nullptr;
    delete view_;
  }
  QWidget *widget() override { return view_; }
  void setInputs(const ChartWebInputs &inputs) override { received.push_back(inputs); }

  ChartWebCallbacks callbacks;
  std::vector<ChartWebInputs> received;

private:
  QPointer<QWidget> view_;
  ScriptedWebRenderer *&current_;
};

struct ChartScreenRig {
  CoordinatorRig rig;
  std::unique_ptr<AppCoordinator> coordinator;
  int webMade = 0;
  ScriptedWebRenderer *web = nullptr; // the live one, if any
  std::unique_ptr<ChartView> view;

  // With `realWeb` the screen gets the application's web renderer in place of the scripted one.
  explicit ChartScreenRig(bool show = true, ChartWebRendererFactory realWeb = {}) : shown_(show), realWeb_(std::move(realWeb)) {
    build();
  }

  // Quits and starts again on the same settings and data folders: new stores, coordinator and screen.
  void restart() {
    view.reset();
    coordinator.reset();
    drainEvents();
    build();
  }

  ChartStore &chart() { return coordinator->chartStore; }
  ChartCanvas &canvas() { return *view->canvas(); }
  // Lets the tasks started so far (the appearing load among them) finish.
  void settle() {
    runUntil([&] { return coordinator->tasks().activeCount() == waitingTasks(); });
    drainEvents();
  }
  // The tasks that only wait on the hand-driven timers: quote polling and the toast's dismissal.
  std::size_t waitingTasks() const {
    return (coordinator->directQuotePollingTask.isActive() ? 1u : 0u) + (coordinator->toastDismissTask.isActive() ? 1u : 0u);
  }
  template <class W = QWidget> W *find(const char *name) const { return view->findChild<W *>(name); }
  bool shows(const char *name) const {
    QWidget *widget = find(name);
    return widget && widget->isVisibleTo(view.get());
  }
  // Arms the drawing toolbar's tool and places it on the web chart with one click (a note) or two.
  void placeDrawing(ChartDrawingKind kind, const ChartAnchor &from, const ChartAnchor &to) {
    QAbstractButton *tool = nullptr;
    for (auto *button : view->drawingToolbar()->findChildren<QAbstractButton *>())
      if (button->accessibleName() == QString::fromUtf8(title(kind).data(), static_cast<qsizetype>(title(kind).size())))
        tool = button;
    ASSERT_NE(tool, nullptr) << title(kind);
    tool->click();
    ASSERT_NE(web, nullptr);
    web->callbacks.onChartClick(from);
    if (kind != ChartDrawingKind::text)
      web->callbacks.onChartClick(to);
    drainEvents();
  }

private:
  void build() {
    coordinator = rig.make(false);
    ChartViewParts parts;
    parts.webRenderer = [this](ChartWebCallbacks callbacks, QWidget *parent) -> std::unique_ptr<ChartWebRenderer> {
      ++webMade;
      return std::make_unique<ScriptedWebRenderer>(std::move(callbacks), parent, web);
    };
    if (realWeb_)
      parts.webRenderer = realWeb_;
    view = std::make_unique<ChartView>(*coordinator, nullptr, std::move(parts));
    view->resize(1500, 1100);
    if (shown_) {
      view->show();
      settle();
    }
  }

  bool shown_;
  ChartWebRendererFactory realWeb_;
};

} // namespace lv::testing
