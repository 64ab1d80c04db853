// The research lab's tab view; the decisions tab is shown first.
#include "app/researchlab/ResearchLabView.hpp"

#include "app/kit/KitImages.hpp"
#include "app/research/ResearchDeskView.hpp"
#include "app/researchlab/ResearchNotebookView.hpp"
#include "app/selection/SelectionLabView.hpp"

#include <QIcon>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lv {

namespace {

// Fills one tab widget with three views that share the same coordinator. Each tab's icon is drawn
// during construction, in the owner's text colour and at its device pixel ratio.
QIcon labTabIcon(const QWidget &owner, const char *systemName) {
  return QIcon(symbolPixmap(QString::fromUtf8(systemName), 16, owner.palette().color(QPalette::WindowText),
                            SymbolWeight::regular, owner.devicePixelRatioF()));
}

} // namespace

ResearchLabView::ResearchLabView(AppCoordinator &coordinator, QWidget *parent) : QWidget(parent) {
  ensureKitResources();
  setObjectName(QStringLiteral("research_lab_view"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(this);
  column->addWidget(tabs_);
  // Each view is created as a child of the tab widget, which is itself a child of this one, so Qt
  // frees them all and nothing here deletes them.
  notebook_ = new ResearchNotebookView(coordinator, tabs_);
  // "&&": a single ampersand would become a mnemonic and vanish from the label.
  tabs_->addTab(notebook_, labTabIcon(*this, "book.closed"), QStringLiteral("Decisions && evidence"));
  tabs_->addTab(new SelectionLabView(coordinator, tabs_), labTabIcon(*this, "list.number"), QStringLiteral("Selection"));
  tabs_->addTab(new ResearchDeskView(coordinator, tabs_), labTabIcon(*this, "doc.text"), QStringLiteral("Price briefs"));
  // Index 0 is the notebook only because it was added first; a tab added ahead of it would open
  // instead.
  tabs_->setCurrentIndex(0);
}

} // namespace lv
