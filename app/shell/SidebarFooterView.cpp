// The status card pinned to the foot of the sidebar: runtime and benchmark, the basket, Quick Actions.
#include "app/shell/SidebarFooterView.hpp"

#include "app/core/ResearchStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/shell/ShellValues.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace lv {

namespace {

// Shows the runtime and basket rows above a button and keeps the rows in step with the research
// store. The footer creates both rows with empty texts, subscribes to the store's changed signal
// and then calls refresh itself, so the first texts and the later ones take the same path. refresh
// turns store values into labels through the ShellValues functions and hands them to setTexts,
// which rewrites the two labels and the accessible name together. Footer and rows each paint a
// rounded background, over which Qt then draws their child widgets.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A long name is elided to the card's width, whole in its tooltip, instead of widening the sidebar.
QLabel *oneLineLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
  auto *label = new NameLabel(text, font, color, parent);
  // Ignored makes the layout disregard the label's own width hint, so it can be squeezed below the
  // length of its text.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

} // namespace

SidebarFooterRow::SidebarFooterRow(const QString &icon, const QString &title, const QString &subtitle,
                                   const QColor &tint, QWidget *parent)
    : QWidget(parent), tint_(tint) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(8);
  auto *symbol = new SymbolView(icon, 12, tint, SymbolWeight::regular, this);
  // A fixed width starts the titles of both rows at the same x, however wide each symbol is.
  symbol->setFixedWidth(18);
  row->addWidget(symbol, 0, Qt::AlignVCenter);
  auto *texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(1);
  title_ = oneLineLabel(title, systemFont(12, QFont::DemiBold), AppPalette::ice, this);
  subtitle_ = oneLineLabel(subtitle, systemFont(11, QFont::Normal), AppPalette::mutedText, this);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  // The row is announced as one phrase, for example "Scratch Basket, 0 active symbols".
  setAccessibleName(title + QStringLiteral(", ") + subtitle);
}

void SidebarFooterRow::setTexts(const QString &title, const QString &subtitle) {
  // The members are plain QLabel pointers because the header knows no NameLabel; the casts hold
  // because the constructor fills both from oneLineLabel.
  static_cast<NameLabel *>(title_)->setName(title);
  static_cast<NameLabel *>(subtitle_)->setName(subtitle);
  setAccessibleName(title + QStringLiteral(", ") + subtitle);
}

QString SidebarFooterRow::title() const { return title_->text(); }
QString SidebarFooterRow::subtitle() const { return subtitle_->text(); }

void SidebarFooterRow::paintEvent(QPaintEvent *) {
  SurfaceLook look;
  look.cornerRadius = 8;
  look.fill = AppSurface::s1;
  look.stroke = withOpacity(tint_, 0.18);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, rect(), look);
}

SidebarFooterView::SidebarFooterView(ResearchStore &researchStore, std::function<void()> onCommandPalette,
                                     QWidget *parent)
    : QWidget(parent), researchStore_(researchStore) {
  setObjectName("sidebar_footer");
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(12, 12, 12, 12);
  stack->setSpacing(8);
  runtime_ = new SidebarFooterRow("cpu", QString(), QString(), AppPalette::accent, this);
  runtime_->setObjectName("sidebar_footer_runtime");
  basket_ = new SidebarFooterRow("list.bullet.rectangle.portrait", QString(), QString(), AppPalette::ocean, this);
  basket_->setObjectName("sidebar_footer_basket");
  quickActions_ = new PremiumButton("Quick Actions", PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, this);
  quickActions_->setSymbol("keyboard");
  quickActions_->setObjectName("open_command_palette");
  // Ctrl+K itself belongs to the Navigate menu's entry: a second binding in the window would make
  // the key ambiguous, and then neither would fire.
  quickActions_->setAccessibleDescription("Press Ctrl-K to open quick actions");
  quickActions_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  stack->addWidget(runtime_);
  stack->addWidget(basket_);
  stack->addWidget(quickActions_);
  // The callback moves into the connection and lives as long as it does. An empty function is
  // allowed: the button then does nothing.
  connect(quickActions_, &QAbstractButton::clicked, this, [action = std::move(onCommandPalette)] {
    if (action)
      action();
  });
  // The store is held by reference and has to outlive the footer, since each refresh reads it
  // again.
  connect(&researchStore_, &ObservableStore::changed, this, &SidebarFooterView::refresh);
  refresh();
}

void SidebarFooterView::refresh() {
  runtime_->setTexts(qt(runtimeLabel(researchStore_.llmRuntime())), qt(benchmarkLabel(researchStore_.benchmarkMode())));
  // One read serves both lines, so the name and the symbol count describe the same watchlist.
  const auto watchlist = researchStore_.currentWatchlist();
  basket_->setTexts(qt(basketTitle(watchlist)), qt(basketSubtitle(watchlist)));
}

void SidebarFooterView::paintEvent(QPaintEvent *) {
  SurfaceLook look;
  look.cornerRadius = 12;
  look.fill = withOpacity(AppPalette::carbon, 0.92);
  look.stroke = AppSurface::border;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, rect(), look);
}

} // namespace lv
