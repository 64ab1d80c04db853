// Holds the layouts of a page still while many of its panels change, so the page is laid out once after.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace lv {

// Showing a widget inside a visible one runs every layout above it at once, and a widget added to
// a visible layout is shown a moment later, each on its own: a page that swaps ten panels would be
// laid out ten times over. While held, the layouts of the spine given (the page's big containers)
// do nothing and only note that they were asked to run; release() then brings every size hint of
// the page up to date without placing anything, so one pass of settleLayouts() places it all.
class LayoutHold {
public:
  LayoutHold();
  ~LayoutHold();
  LayoutHold(const LayoutHold &) = delete;
  LayoutHold &operator=(const LayoutHold &) = delete;

  // Holds the top-level layout of each spine widget, given innermost first. A second hold while
  // held adds nothing.
  void hold(const std::vector<QWidget *> &spine);
  bool isHeld() const { return held_; }
  // Shows the widgets added below `root` that wait for their queued show, runs the layout requests
  // below `root` children first (the panels inside the spine, at their present sizes), tells the
  // spine, innermost first, which of it has to run again, and lets the spine run. Nothing of the
  // spine is placed yet.
  void release(QWidget *root);
  // Lets the spine run again, for a hold in which nothing below it changed.
  void drop();

private:
  class Listener;
  std::unique_ptr<Listener> listener_;
  std::vector<QPointer<QWidget>> spine_;
  bool held_ = false;
};

// Runs every layout below `root` that has to run, each at its final size: parents first, then once
// more children first for the layouts that running their children marked again.
void settleLayouts(QWidget *root);

} // namespace lv
