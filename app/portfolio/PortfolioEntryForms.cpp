// The add panel and its three forms.
#include "app/portfolio/PortfolioEntryForms.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/MenuArrowRoom.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumField.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/SettingsMenuSelector.hpp"
#include "app/kit/SlidingTabBar.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/portfolio/PortfolioScreenModel.hpp"
#include "core/settings/Watchlist.hpp"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds one panel from a title, a tab bar for the entry mode and a stack of three forms: record a
// holding, place a paper trade, import a CSV file. Input leaves the widgets at once: the record
// fields edit the screen model, and the trade fields go to the coordinator and its portfolio
// store. In the other direction reload copies that state into the widgets, writing where the two
// differ, so the form being typed in is left alone. The stack's page order has to match the
// numeric values of EntryMode, because reload uses the mode as the page index.
QString formText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A watchlist's name on the ticker menu stops here, so the ticker field beside it keeps its room.
constexpr int kTickerMenuNameWidth = 150;

// A click in a full date field leaves a caret where every typed digit would overflow its part, so
// the typing was refused; selecting the clicked part lets the digits replace it.
class SelectClickedDatePart final : public QObject {
public:
  // A child of the date edit it serves, so the two are deleted together.
  explicit SelectClickedDatePart(QDateEdit *edit) : QObject(edit), edit_(edit) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Waits for the release, because the press before it has already moved the caret into the
    // clicked part.
    if (event->type() != QEvent::MouseButtonRelease)
      return false;
    const auto *entry = qobject_cast<QLineEdit *>(watched);
    // A selection the user made by dragging or double-clicking is kept; just a bare caret is
    // widened to its part.
    if (entry && !entry->hasSelectedText())
      edit_->setSelectedSection(edit_->currentSection());
    // Never consumes the event, so the line edit still does its own work on release.
    return false;
  }

private:
  QDateEdit *edit_;
};

// While the user types, the model already holds the same text, so the comparison finds no
// difference and the field is not rewritten under the caret.
void syncField(PremiumTextField *field, const std::string &text) {
  const QString wanted = formText(text);
  if (field->text() != wanted)
    field->setText(wanted);
}

// Text and enabled state are compared separately, so a change in one does not touch the other.
void syncButton(PremiumButton *button, const QString &text, bool enabled) {
  if (button->text() != text)
    button->setText(text);
  if (button->isEnabled() != enabled)
    button->setEnabled(enabled);
}

QLabel *formCaption(const QString &text, int pixelSize, QWidget *parent) {
  QLabel *label = makeLabel(text, systemFont(pixelSize, QFont::Normal), AppPalette::mutedText, parent);
  label->setWordWrap(true);
  return label;
}

QVBoxLayout *formColumn(QWidget *form) {
  auto *column = new QVBoxLayout(form);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  return column;
}

// The CSV sample on an s1 card, selectable as plain text.
class SampleBlock final : public QLabel {
public:
  SampleBlock(const QString &text, QWidget *parent) : QLabel(parent) {
    // Set before the text, so that QLabel does not try to detect rich text in the sample.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(monospacedFont(11, QFont::Medium));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, AppPalette::ice);
    setPalette(colours);
    setContentsMargins(12, 12, 12, 12);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the user select the sample with mouse or keyboard and copy it as a starting point for a
    // file.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }

protected:
  void paintEvent(QPaintEvent *event) override {
    {
      // The inner block ends this painter before QLabel::paintEvent opens its own, since a widget
      // can have just one active painter at a time. The card must come first, or it would cover
      // the text.
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing, true);
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()), 8, 8);
      painter.fillPath(path, AppSurface::s1);
    }
    QLabel::paintEvent(event);
  }
};

} // namespace

// Builds the title, tabs and all three forms up front, then calls reload to fill them. Switching
// modes later just changes the visible page, so input in the other forms is kept.
PortfolioAddPanel::PortfolioAddPanel(PortfolioScreenModel &model, QWidget *parent) : QWidget(parent), model_(model) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  title_ = new StageSectionTitle(QStringLiteral("Add to portfolio"), formText(panelSubtitle(model.entryMode)), this);
  column->addWidget(title_);
  QStringList titles;
  // Tabs follow the order of kEntryModes, with their text from pickerTitle.
  for (const EntryMode mode : kEntryModes)
    titles << formText(pickerTitle(mode));
  picker_ = new SlidingTabBar(titles, formText(pickerTitle(model.entryMode)), AppPalette::ocean, this);
  picker_->setObjectName(QStringLiteral("portfolio_entry_mode"));
  picker_->setAccessibleName(QStringLiteral("Entry mode"));
  // The tab bar reports a title, not an index, so the mode is found by comparing titles. This
  // works as long as pickerTitle gives each mode a different text.
  connect(picker_, &SlidingTabBar::selectionChanged, this, [this](const QString &title) {
    for (const EntryMode mode : kEntryModes)
      if (formText(pickerTitle(mode)) == title)
        model_.edit([mode](PortfolioScreenModel &m) { m.entryMode = mode; });
  });
  column->addWidget(picker_);
  forms_ = new QStackedWidget(this);
  // Pages 0, 1 and 2 are record, trade and import. Reordering these calls without changing
  // EntryMode would show the wrong form under a tab.
  forms_->addWidget(buildRecordForm());
  forms_->addWidget(buildTradeForm());
  forms_->addWidget(buildImportForm());
  column->addWidget(forms_);
  // Must come last, since reload writes to widgets that the three build functions create.
  reload();
}

QWidget *PortfolioAddPanel::buildRecordForm() {
  auto *form = new QWidget(this);
  QVBoxLayout *column = formColumn(form);
  // Ties a text field to one string member of the screen model, so a single handler serves ticker,
  // quantity, price and note. The text is copied into the edit, which then does not depend on the
  // signal's argument.
  const auto bind = [this](PremiumTextField *field, std::string PortfolioScreenModel::*member) {
    connect(field, &PremiumTextField::textChanged, this, [this, member](const QString &text) {
      model_.edit([member, value = text.toStdString()](PortfolioScreenModel &m) { m.*member = value; });
    });
  };
  auto *first = new QHBoxLayout;
  first->setSpacing(12);
  recordTicker_ = new PremiumTextField(QStringLiteral("Ticker"), QStringLiteral("AAPL"), {}, QStringLiteral("number"),
                                       std::nullopt, form);
  bind(recordTicker_, &PortfolioScreenModel::recordTicker);
  first->addWidget(recordTicker_, 1, Qt::AlignBottom);
  // An empty place beside the ticker field, filled by reloadTickerMenus when there is a watchlist.
  // Slot 0 belongs to this form and slot 1 to the trade form.
  menuSlots_[0] = new QWidget(form);
  new QHBoxLayout(menuSlots_[0]);
  // The bottom margin lifts the menu button from the slot's lower edge, as both the slot and the
  // ticker field are aligned to the bottom of the row.
  menuSlots_[0]->layout()->setContentsMargins(0, 0, 0, 10);
  first->addWidget(menuSlots_[0], 0, Qt::AlignBottom);
  column->addLayout(first);

  auto *second = new QHBoxLayout;
  second->setSpacing(12);
  recordQuantity_ = new PremiumTextField(QStringLiteral("Quantity"), QStringLiteral("10"), {}, QStringLiteral("sum"),
                                         std::nullopt, form);
  recordPrice_ = new PremiumTextField(QStringLiteral("Average price"), QStringLiteral("185.20"), {},
                                      QStringLiteral("dollarsign"), std::nullopt, form);
  bind(recordQuantity_, &PortfolioScreenModel::recordQuantity);
  bind(recordPrice_, &PortfolioScreenModel::recordPrice);
  second->addWidget(recordQuantity_, 1, Qt::AlignVCenter);
  second->addWidget(recordPrice_, 1, Qt::AlignVCenter);
  column->addLayout(second);

  date_ = new QDateEdit(form);
  date_->setObjectName(QStringLiteral("portfolio_record_date"));
  date_->setAccessibleName(QStringLiteral("Trade date"));
  date_->setCalendarPopup(true);
  date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  date_->setFont(systemFont(12, QFont::Normal));
  // The text entry is an inner child of the date edit, so it is looked up by type; clicks arrive
  // there and not at the date edit itself.
  if (QLineEdit *entry = date_->findChild<QLineEdit *>())
    entry->installEventFilter(new SelectClickedDatePart(date_));
  // dateChanged also fires when reload sets the date. The model then already holds the same text,
  // for example "2026-01-15", and the comparison stops a needless edit.
  connect(date_, &QDateEdit::dateChanged, this, [this](const QDate &day) {
    const std::string text = day.toString(Qt::ISODate).toStdString();
    if (text != model_.recordDate)
      model_.edit([text](PortfolioScreenModel &m) { m.recordDate = text; });
  });
  auto *dateRow = new QHBoxLayout;
  dateRow->addWidget(makeLabel(QStringLiteral("Trade date"), systemFont(12, QFont::Normal), AppPalette::ice, form));
  dateRow->addWidget(date_);
  dateRow->addStretch(1);
  column->addLayout(dateRow);

  recordNote_ = new PremiumTextField(QStringLiteral("Note / thesis (optional)"), QStringLiteral("Why you hold it"), {},
                                     QStringLiteral("text.quote"), std::nullopt, form);
  bind(recordNote_, &PortfolioScreenModel::recordNote);
  column->addWidget(recordNote_);

  record_ = new PremiumButton(QStringLiteral("Add holding"), PremiumButtonStyle{AppPalette::success, AppPalette::ocean},
                              form);
  record_->setSymbol(QStringLiteral("plus.circle.fill"));
  record_->setObjectName(QStringLiteral("portfolio_record_holding"));
  connect(record_, &QAbstractButton::clicked, this, [this] { model_.recordHolding(); });
  // A holding spends virtual cash, as an order does: only the button records it.
  holdFromReturn(*record_);
  column->addWidget(record_);
  column->addWidget(formCaption(QStringLiteral("Uses your price and date and deducts the cost from virtual cash. Market "
                                               "value updates on the next price refresh."),
                                11, form));
  return form;
}

// Unlike the record form, this one writes past the screen model: its ticker, side and quantity
// belong to the coordinator and its store, and the model is used just to place the order.
QWidget *PortfolioAddPanel::buildTradeForm() {
  auto *form = new QWidget(this);
  QVBoxLayout *column = formColumn(form);
  AppCoordinator &coordinator = model_.coordinator();
  auto *first = new QHBoxLayout;
  first->setSpacing(12);
  tradeTicker_ = new PremiumTextField(QStringLiteral("Ticker"), QStringLiteral("AAPL"), {}, QStringLiteral("number"),
                                      std::nullopt, form);
  // The handler captures the coordinator by reference, so it must outlive this panel. Text equal
  // to the stored value is not set again, which ends the round trip when reload fills the field.
  connect(tradeTicker_, &PremiumTextField::textChanged, this, [&coordinator](const QString &text) {
    if (coordinator.manualOrderTicker() != text.toStdString())
      coordinator.setManualOrderTicker(text.toStdString());
  });
  first->addWidget(tradeTicker_, 1, Qt::AlignBottom);
  menuSlots_[1] = new QWidget(form);
  new QHBoxLayout(menuSlots_[1]);
  menuSlots_[1]->layout()->setContentsMargins(0, 0, 0, 10);
  first->addWidget(menuSlots_[1], 0, Qt::AlignBottom);
  column->addLayout(first);

  auto *second = new QHBoxLayout;
  second->setSpacing(12);
  // The choices are the same strings the store keeps, "buy" and "sell", so they need no
  // translation in either direction.
  side_ = new SettingsMenuSelector(QStringLiteral("Side"), {}, {QStringLiteral("buy"), QStringLiteral("sell")},
                                   [&coordinator](const QString &choice) {
                                     coordinator.portfolioStore.manualOrderAction.set(choice.toStdString());
                                   });
  side_->setObjectName(QStringLiteral("portfolio_trade_side"));
  second->addWidget(new PremiumField(QStringLiteral("Side"), std::nullopt, side_, form), 1, Qt::AlignVCenter);
  tradeQuantity_ = new PremiumTextField(QStringLiteral("Quantity"), QStringLiteral("10"), {}, QStringLiteral("sum"),
                                        std::nullopt, form);
  connect(tradeQuantity_, &PremiumTextField::textChanged, this, [&coordinator](const QString &text) {
    if (coordinator.manualOrderQuantity() != text.toStdString())
      coordinator.setManualOrderQuantity(text.toStdString());
  });
  second->addWidget(tradeQuantity_, 1, Qt::AlignVCenter);
  column->addLayout(second);

  // Created without text, because reload composes the label from the chosen side.
  trade_ = new PremiumButton(QString(), PremiumButtonStyle{AppPalette::success, AppPalette::ocean}, form);
  trade_->setSymbol(QStringLiteral("arrow.left.arrow.right"));
  trade_->setObjectName(QStringLiteral("submit_manual_order"));
  connect(trade_, &QAbstractButton::clicked, this, [this] { model_.placeManualOrder(); });
  // The form opens filled in: Return in a field the user just typed must not place an order.
  holdFromReturn(*trade_);
  column->addWidget(trade_);
  tradeFailure_ = makeLabel(QString(), systemFont(12, QFont::Normal), AppPalette::danger, form);
  tradeFailure_->setObjectName(QStringLiteral("manual_order_failure"));
  tradeFailure_->setWordWrap(true);
  tradeFailure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Takes no room until reload finds a failure to show.
  tradeFailure_->hide();
  column->addWidget(tradeFailure_);
  column->addWidget(formCaption(QStringLiteral("Filled at the latest observed 5-minute price (must be under 30 minutes "
                                               "old). Virtual only, never sent to a broker."),
                                11, form));
  return form;
}

QWidget *PortfolioAddPanel::buildImportForm() {
  auto *form = new QWidget(this);
  QVBoxLayout *column = formColumn(form);
  column->addWidget(formCaption(QStringLiteral("One row per lot. Required columns: ticker, quantity, price, date "
                                               "(YYYY-MM-DD). Optional: note. Rows are validated together; if one is "
                                               "invalid nothing is imported."),
                                12, form));
  // The second row ends with a comma and so has an empty note, which shows that the column can be
  // left blank.
  auto *sample = new SampleBlock(QStringLiteral("ticker,quantity,price,date,note\nAAPL,10,185.20,2025-11-03,Core "
                                                "position\nMSFT,4,410,2026-01-15,"),
                                 form);
  sample->setObjectName(QStringLiteral("portfolio_import_sample"));
  column->addWidget(sample);
  auto *choose = new PremiumButton(QStringLiteral("Choose CSV file\u2026"),
                                   PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, form);
  choose->setSymbol(QStringLiteral("square.and.arrow.down"));
  choose->setObjectName(QStringLiteral("portfolio_import_csv"));
  connect(choose, &QAbstractButton::clicked, this, [this] { model_.chooseCSV(window()); });
  column->addWidget(choose);
  // The stack is as tall as its tallest page, and this stretch collects the spare height below the
  // button instead of spreading the widgets apart.
  column->addStretch(1);
  return form;
}

// Makes the two "From watchlist" buttons, or removes them when the model offers no list. Both are
// rebuilt together, since they show the same tickers.
void PortfolioAddPanel::reloadTickerMenus() {
  const std::optional<Watchlist> list = model_.tickerMenuWatchlist();
  // Keeps just the name and the tickers for the comparison, so other changes to the watchlist do
  // not rebuild the menus.
  std::optional<std::pair<std::string, std::vector<std::string>>> next;
  if (list)
    next.emplace(list->name, list->tickers);
  // Having no watchlist is a valid state to show, so menusBuilt_ and not an empty shownWatchlist_
  // marks the first run.
  if (menusBuilt_ && next == shownWatchlist_)
    return;
  menusBuilt_ = true;
  shownWatchlist_ = next;
  for (std::size_t i = 0; i < menus_.size(); ++i) {
    // Also deletes the button's menu, its child, along with the actions. The pointer is cleared
    // right after, so a slot left without a list holds null and can be deleted again.
    delete menus_[i];
    menus_[i] = nullptr;
    if (!next)
      continue;
    auto *button = new QToolButton(menuSlots_[i]);
    button->setObjectName(QStringLiteral("portfolio_ticker_from_watchlist"));
    button->setFont(systemFont(12, QFont::Normal));
    setMenuNameLabel(*button, QStringLiteral("From "), formText(next->first), kTickerMenuNameWidth);
    button->setIcon(QIcon(symbolPixmap(QStringLiteral("list.bullet.rectangle.portrait"), 14, AppPalette::ice,
                                       SymbolWeight::regular, devicePixelRatioF())));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // A plain click opens the menu; the button has no action of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    leaveRoomForMenuArrow(*button);
    auto *menu = new QMenu(button);
    for (const std::string &ticker : next->second) {
      // The handler captures the original ticker, so whatever mnemonicSafe changes for display
      // does not reach the form.
      QAction *action = menu->addAction(mnemonicSafe(ticker));
      // Loop index 0 is the record form and 1 the trade form; the handler keeps this flag because
      // the index is gone when it runs.
      const bool record = i == 0;
      connect(action, &QAction::triggered, this, [this, ticker, record] {
        if (record)
          model_.edit([ticker](PortfolioScreenModel &m) { m.recordTicker = ticker; });
        else
          model_.coordinator().portfolioStore.manualOrderTicker.set(ticker);
      });
    }
    button->setMenu(menu);
    menuSlots_[i]->layout()->addWidget(button);
    menus_[i] = button;
  }
}

// Brings the widgets of all three forms up to date, not just those of the visible page, so a
// switch of mode finds them current. It can run after any change, because it mostly compares
// before it writes.
void PortfolioAddPanel::reload() {
  const EntryMode mode = model_.entryMode;
  title_->subtitleLabel()->setText(formText(panelSubtitle(mode)));
  picker_->setSelection(formText(pickerTitle(mode)));
  // Relies on the numeric value of the mode being the page index set up in the constructor.
  forms_->setCurrentIndex(static_cast<int>(mode));

  syncField(recordTicker_, model_.recordTicker);
  syncField(recordQuantity_, model_.recordQuantity);
  syncField(recordPrice_, model_.recordPrice);
  syncField(recordNote_, model_.recordNote);
  const QDate limit = QDate::fromString(formText(model_.recordDateLimit()), Qt::ISODate);
  // The limit goes in before the date. If it falls below the date shown, Qt moves the date down to
  // the limit and emits dateChanged, which stores the new day in recordDate before the next lines
  // read it.
  if (date_->maximumDate() != limit)
    date_->setMaximumDate(limit);
  const QDate picked = QDate::fromString(formText(model_.recordDate), Qt::ISODate);
  // Text that does not parse as an ISO date gives an invalid QDate, and the date edit then keeps
  // the day it has.
  if (picked.isValid() && date_->date() != picked)
    date_->setDate(picked);
  // Only real changes: a primary button repaints its shadow on every update.
  syncButton(record_, model_.isRecording ? QStringLiteral("Recording\u2026") : QStringLiteral("Add holding"),
             model_.canRecordHolding());

  const PortfolioStore &store = model_.coordinator().portfolioStore;
  syncField(tradeTicker_, store.manualOrderTicker());
  syncField(tradeQuantity_, store.manualOrderQuantity());
  // Read once and used twice, for the selector and for the button: "buy" gives "Paper buy at
  // market". While an order is being placed, the button shows the recording text instead.
  const QString side = formText(store.manualOrderAction());
  if (side_->value() != side)
    side_->setValue(side);
  syncButton(trade_,
             store.isPlacingManualOrder() ? QStringLiteral("Recording\u2026")
                                          : QStringLiteral("Paper ") + side + QStringLiteral(" at market"),
             model_.canSubmitManualOrder());
  // No failure becomes an empty string, which both clears the label and hides it below, so an old
  // message disappears once the store drops it.
  const QString failure =
      store.manualOrderFailure() ? formText(*store.manualOrderFailure()) : QString();
  if (tradeFailure_->text() != failure)
    tradeFailure_->setText(failure);
  tradeFailure_->setVisible(!failure.isEmpty());
  reloadTickerMenus();
}

} // namespace lv
