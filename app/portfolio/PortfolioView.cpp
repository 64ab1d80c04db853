// The paper portfolio page.
#include "app/portfolio/PortfolioView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/DisclaimerStrip.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/portfolio/PaperLedgerManagementView.hpp"
#include "app/portfolio/PortfolioBookPanels.hpp"
#include "app/portfolio/PortfolioEntryForms.hpp"
#include "app/portfolio/PortfolioHeroSetup.hpp"
#include "app/portfolio/PortfolioHoldingsBook.hpp"
#include "app/portfolio/PortfolioReviewView.hpp"
#include "app/portfolio/PortfolioScreenModel.hpp"

#include <QBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// Builds the paper portfolio page and keeps it in step with its screen model. The sections are
// created once in the constructor; the load banner and the confirmation dialog come and go as the
// model's state asks. Each change signal of the model runs reload, which refreshes the hero and
// the banner, shows either the setup panel or the book, and reloads only the panels of the one
// shown. BookColumns arranges the book in one or two columns by its width.
constexpr int kBookColumnSpacing = 16;
constexpr int kRightColumnLeast = 330;
constexpr int kRightColumnMost = 430;

// The book's two columns stand side by side only where the holdings table keeps every column and
// a thesis of a few words beside the entry forms at the width their controls need. In a narrower
// window the forms and the risk panel follow the table, as wide as it is, so neither is squeezed.
class BookColumns final : public QWidget {
public:
  // Starts stacked, the state arrange first compares with. setColumns must run before the first
  // resize event, since arrange reads both the table surface and the right column.
  BookColumns(QWidget *parent) : QWidget(parent) {
    row_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(kBookColumnSpacing);
  }
  // `holdings` is the table's surface in `left`.
  void setColumns(QLayout *left, QWidget *right, QWidget *holdings) {
    right_ = right;
    holdings_ = holdings;
    // The left column has the only stretch, so it takes the spare width when the two stand side by
    // side, while the right one stays within its limits and at the top.
    row_->addLayout(left, 1);
    row_->addWidget(right, 0, Qt::AlignTop);
  }
  bool sideBySide() const { return row_->direction() == QBoxLayout::LeftToRight; }

protected:
  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    arrange(width());
  }

private:
  void arrange(int width) {
    // The thesis column's roomy width is measured as a whole table row, and the surface's own
    // margins are added because they take space from that row.
    const QMargins table = holdings_->layout()->contentsMargins();
    const int left = holdingRowWidth(kHoldingThesisRoomyWidth) + table.left() + table.right();
    // With a left need of 700 and a right hint of 300, the right column counts as 330 and the
    // switch comes at 700 + 16 + 330 = 1046. A hint of 450 would raise that to 1166.
    const int right = std::max(kRightColumnLeast, right_->minimumSizeHint().width());
    const bool wide = width >= left + kBookColumnSpacing + right;
    // Most resizes do not cross the threshold and leave the layout alone. The width limits below
    // are therefore set only when the direction changes.
    if (wide == sideBySide())
      return;
    row_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Side by side the right column keeps to its band, unless its controls need more.
    right_->setMinimumWidth(wide ? right : 0);
    // A right need of 330 gives a band from 330 to 430; a need of 450 gives 450 for both ends, so
    // the maximum never falls below the minimum. Stacked, QWIDGETSIZE_MAX lifts the limit and the
    // column can be as wide as the table.
    right_->setMaximumWidth(wide ? std::max(kRightColumnMost, right) : QWIDGETSIZE_MAX);
  }

  QBoxLayout *row_;
  QWidget *right_ = nullptr;
  QWidget *holdings_ = nullptr;
};

} // namespace

// The model is created in the initializer list because the section constructors in the body take a
// reference to it. It is a child of the view and goes with it.
PortfolioView::PortfolioView(AppCoordinator &coordinator, QWidget *parent)
    : QScrollArea(parent), coordinator_(coordinator), model_(new PortfolioScreenModel(coordinator, this)) {
  setObjectName(QStringLiteral("portfolio_view"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("portfolio_page"));
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(24);

  hero_ = new PortfolioHero(*model_, page);
  column->addWidget(heroSurface(hero_, QStringLiteral("hero-portfolio")));
  ledger_ = new PaperLedgerManagementView(coordinator, page);
  column->addWidget(ledger_);
  review_ = new PortfolioReviewView(coordinator, page);
  column->addWidget(review_);
  column->addWidget(new DisclaimerStrip(page));

  // Holds the banner, the setup panel and the book in one column, so the banner can be put above
  // whichever is shown without touching the rest of the page.
  finalBlock_ = new QWidget(page);
  auto *finalColumn = new QVBoxLayout(finalBlock_);
  finalColumn->setContentsMargins(0, 0, 0, 0);
  finalColumn->setSpacing(0);

  setup_ = new PortfolioSetupPanel(*model_, finalBlock_);
  setupSurface_ = dataPanel(setup_);
  setupSurface_->setObjectName(QStringLiteral("portfolio_setup"));
  finalColumn->addWidget(setupSurface_);

  auto *bookColumns = new BookColumns(finalBlock_);
  bookBlock_ = bookColumns;
  bookBlock_->setObjectName(QStringLiteral("portfolio_book"));
  auto *left = new QVBoxLayout;
  left->setSpacing(16);
  book_ = new HoldingsBook(*model_, bookBlock_);
  SurfacePanel *bookSurface = insetTablePanel(book_);
  bookSurface->setObjectName(QStringLiteral("portfolio_holdings"));
  left->addWidget(bookSurface);
  transactions_ = new TransactionsPanel(*model_, bookBlock_);
  SurfacePanel *transactionsSurface = dataPanel(transactions_);
  transactionsSurface->setObjectName(QStringLiteral("portfolio_transactions"));
  left->addWidget(transactionsSurface);
  left->addStretch(1);

  auto *right = new QWidget(bookBlock_);
  right->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto *rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  rightColumn->setSpacing(16);
  add_ = new PortfolioAddPanel(*model_, right);
  rightColumn->addWidget(glassPanel(add_));
  risk_ = new PortfolioRiskPanel(*model_, right);
  SurfacePanel *riskSurface = dataPanel(risk_);
  riskSurface->setObjectName(QStringLiteral("portfolio_risk_panel"));
  rightColumn->addWidget(riskSurface);
  selected_ = new SelectedHoldingPanel(*model_, right);
  selectedSurface_ = glassPanel(selected_);
  selectedSurface_->setObjectName(QStringLiteral("portfolio_selected_holding"));
  rightColumn->addWidget(selectedSurface_);
  rightColumn->addStretch(1);
  // Called once both columns are filled. The holdings surface is passed too, because its margins
  // count in the width test.
  bookColumns->setColumns(left, right, bookSurface);
  finalColumn->addWidget(bookBlock_);

  column->addWidget(finalBlock_);
  column->addStretch(1);
  setWidget(page);

  connect(model_, &PortfolioScreenModel::changed, this, &PortfolioView::reload);
  // Research changes reach only the add panel and skip the full reload. This happens whether or
  // not the book is showing.
  connect(&coordinator.researchStore, &ObservableStore::changed, this, [this] { add_->reload(); });
  // The signals report later changes only, so the first state is read here. It also decides which
  // final block is visible before the page is shown.
  reload();
}

PortfolioView::~PortfolioView() = default;

void PortfolioView::showEvent(QShowEvent *event) {
  QScrollArea::showEvent(event);
  // Runs on every show event, not just the first, so start is called again whenever the page comes
  // back.
  model_->start();
}

void PortfolioView::reload() {
  hero_->reload();
  reloadBanner();
  // Read once, so that both visibility settings and the choice of panels to reload rest on the
  // same answer. A value other than setup or book hides both.
  const PortfolioScreenModel::FinalBlock block = model_->finalBlock();
  setupSurface_->setVisible(block == PortfolioScreenModel::FinalBlock::setup);
  bookBlock_->setVisible(block == PortfolioScreenModel::FinalBlock::book);
  if (block == PortfolioScreenModel::FinalBlock::setup)
    setup_->reload();
  if (block == PortfolioScreenModel::FinalBlock::book) {
    book_->reload();
    transactions_->reload();
    add_->reload();
    risk_->reload();
    selected_->reload();
    // The glass surface goes with its content; otherwise an empty panel would remain when no
    // holding is shown.
    selectedSurface_->setVisible(selected_->shownHolding().has_value());
  }
  reloadConfirmation();
}

void PortfolioView::reloadBanner() {
  std::optional<std::string> message;
  if (model_->balancesUnavailable())
    message = model_->portfolio().dataWarning.value_or("The local paper ledger could not be read.");
  // An unchanged message keeps the existing banner through repeated reloads, and no message before
  // or now ends here as well.
  if (message == bannerMessage_)
    return;
  bannerMessage_ = message;
  delete banner_;
  banner_ = nullptr;
  if (!message)
    return;
  banner_ = new DegradedBanner(QStringLiteral("Portfolio not loaded"), QString::fromStdString(*message),
                               DiagnosticSeverity::error, QStringLiteral("Retry"), [this] { model_->refresh(); },
                               finalBlock_);
  banner_->setObjectName(QStringLiteral("portfolio_load_banner"));
  // The cast relies on the constructor having given finalBlock_ a QVBoxLayout. Index 0 puts the
  // banner above the setup panel and the book.
  static_cast<QVBoxLayout *>(finalBlock_->layout())->insertWidget(0, banner_);
}

void PortfolioView::reloadConfirmation() {
  // reload can run many times while the question is open. The QPointer becomes null when the
  // closed dialog is deleted, which lets a later request open a new one.
  if (!model_->confirmNewPortfolio || confirmation_)
    return;
  auto *dialog = new QMessageBox(this);
  dialog->setObjectName(QStringLiteral("portfolio_new_confirmation"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setTextFormat(Qt::PlainText);
  dialog->setWindowTitle(QStringLiteral("Start a new paper portfolio?"));
  dialog->setText(QStringLiteral("Start a new paper portfolio?"));
  dialog->setInformativeText(QStringLiteral(
      "The current ledger is archived next to the portfolio file before the new one starts. Nothing is deleted."));
  QPushButton *start = dialog->addButton(QStringLiteral("Start new portfolio"), QMessageBox::AcceptRole);
  start->setObjectName(QStringLiteral("portfolio_confirm_start"));
  QPushButton *cancel = dialog->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("portfolio_confirm_cancel"));
  // Cancel is the default button, so starting a new portfolio takes a deliberate choice.
  dialog->setDefaultButton(cancel);
  holdFromReturn(*start);
  // finished also arrives when the dialog is dismissed without a button press. Everything but the
  // start button clears the request, since a flag left set would open the dialog again on the next
  // reload.
  connect(dialog, &QMessageBox::finished, this, [this, dialog, start] {
    if (dialog->clickedButton() == start) {
      model_->startNewPortfolio();
      return;
    }
    model_->edit([](PortfolioScreenModel &m) { m.confirmNewPortfolio = false; });
  });
  // Stored before open, so a reload during opening already finds the dialog. open returns without
  // waiting for the answer, which comes through finished.
  confirmation_ = dialog;
  dialog->open();
}

} // namespace lv
