// The Sources & watch rules tab: declared feeds and connectors, their refresh and monitoring, watch rules and their hits.
#include "app/core/AppCoordinator.hpp"
#include "app/intel/IntelligenceWorkbenchView.hpp"
#include "app/intel/WorkbenchTexts.hpp"
#include "app/kit/FieldLimit.hpp"
#include "app/kit/ReturnPress.hpp"
#include "core/foundation/Ids.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/intel/PublicIntelligenceProvider.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lv {

namespace {

// Builds the form for declaring feeds, public connectors and watch rules, and lists what the
// archive holds of them. Edits go straight into the view's WorkbenchFormState, which the controls
// are filled from at construction; the register and save buttons copy that state into a job for
// view_.perform(), which works on the shared store. The lists are redrawn from the archive by
// refresh(), which runs when the view calls it and when the tab is shown, and compares the
// archive's generation with the one last drawn. A busy state switches controls off without
// touching the rows.
constexpr const char *kEventSchemaText =
    "[{\"id\":\"provider-revision-id\",\"vertical\":\"news|macro|whale|prediction|geopolitical|maritime|scenario\", "
    "\"title\":\"...\",\"ticker\":null,\"region\":null,\"occurredAt\":\"ISO-8601\",\"publishedAt\":\"ISO-8601\","
    "\"sourceURL\":\"https://...\",\"sourceName\":\"...\",\"detail\":\"...\",\"measures\":[{\"name\":\"probability\","
    "\"value\":0.5,\"unit\":\"ratio\",\"role\":\"observed|assumed|derived\"}]}]\n"
    "Macro surprise requires actual and consensus with identical units. Future occurrence is permitted only for "
    "declared macro calendar events. Prediction probability range: 0\u20131.";

QLabel *sourcesBoldLabel(const std::string &text, QWidget *parent, double scale = 1.0) {
  QLabel *label = workbenchPlainLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * scale);
  label->setFont(font);
  return label;
}

// Shows the threshold in the user's locale (1,000,000 in US English) without trailing zeros.
QString sourcesThresholdText(double value) { return QLocale().toString(value, 'g', 15); }

// The constructor builds the fixed controls once; the connector link, the feed rows, the rule rows
// and the hit captions are replaced later. The tab holds view_ by reference and its handlers use
// it, so the view must still exist whenever one of them runs.
class SourcesTab : public QWidget {
public:
  explicit SourcesTab(IntelligenceWorkbenchView &view) : view_(view) {
    WorkbenchFormState &form = view_.form();
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(sourcesBoldLabel("Declared sources", this, 1.5));

    auto *connectors = new QGroupBox(QString::fromUtf8("Public metadata connectors \u00B7 manual refresh"), this);
    auto *connectorLayout = new QVBoxLayout(connectors);
    connectorLayout->setSpacing(8);
    connectorLayout->setContentsMargins(6, 6, 6, 6);
    provider_ = new QComboBox(connectors);
    provider_->setAccessibleName("Source");
    for (PublicIntelligenceProvider provider : {PublicIntelligenceProvider::gdeltNews,
                                                PublicIntelligenceProvider::gdeltGeopolitical,
                                                PublicIntelligenceProvider::polymarket})
      provider_->addItem(QString::fromStdString(connectorLabel(provider)), static_cast<int>(provider));
    // The saved provider's numeric value is used as an item index, so the list above has to keep
    // the order of the enumerator values. The vertical box further down looks its value up with
    // findData() and doesn't depend on order.
    provider_->setCurrentIndex(static_cast<int>(form.publicProvider));
    publicQuery_ = new QLineEdit(QString::fromStdString(form.publicQuery), connectors);
    publicQuery_->setPlaceholderText("GDELT search query");
    limitGraphemes(*publicQuery_, kGdeltQueryCharacterLimit);
    connectorLayout->addWidget(provider_);
    connectorLayout->addWidget(publicQuery_);
    connectorLayout->addWidget(workbenchPlainLabel(
        "Twenty observations per refresh. News uses index observation dates; prediction prices are market "
        "observations, not validated probabilities. Original JSON is captured in Evidence. Maritime/AIS and licensed "
        "whale data require a configured provider.",
        connectors, true));
    documentationSlot_ = new QVBoxLayout();
    connectorLayout->addLayout(documentationSlot_);
    registerPublic_ = new QPushButton("Register public source", connectors);
    connectorLayout->addWidget(registerPublic_, 0, Qt::AlignLeft);
    layout->addWidget(connectors);

    layout->addWidget(workbenchPlainLabel(
        "Remote feeds use the documented JSON event contract. Supply a provider endpoint and a rights reference for "
        "the intended use. Declaring a reference does not validate a commercial license: commercial eligibility "
        "remains NOT TESTED until separately reviewed.",
        this, true));
    QLineEdit *feedName = field("Provider name", form.feedName);
    feedName->setObjectName("intel_feed_name");
    const std::array<QLineEdit *, 4> feedFields{feedName, field("HTTPS events JSON endpoint", form.feedURL),
                                                field("Rights / contract evidence reference", form.rights),
                                                field("Intended use", form.intendedUse)};
    for (QLineEdit *entry : feedFields)
      layout->addWidget(entry);
    auto *registerFeed = new QPushButton("Register feed", this);
    registerFeed->setObjectName("intel_register_feed");
    for (QLineEdit *entry : feedFields)
      submitOnReturn(*entry, *registerFeed);
    layout->addWidget(registerFeed, 0, Qt::AlignLeft);
    feedRows_ = new QVBoxLayout();
    layout->addLayout(feedRows_);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    layout->addWidget(sourcesBoldLabel("Observed metric watch rules", this, 1.15));
    layout->addWidget(workbenchPlainLabel(
        "Rules evaluate newly imported observations. Enable source polling explicitly; it runs every five minutes "
        "while the app is open. Optional desktop notifications record the provider outcome below; authorization is "
        "required. Price/RSI/volume notifications remain in Alert Center.",
        this, true));
    auto *ruleForm = new QHBoxLayout();
    auto *ruleVertical = new QComboBox(this);
    ruleVertical->setAccessibleName("Vertical");
    for (const EnumCase<IntelligenceVertical> &entry : enumCases(IntelligenceVertical{}))
      ruleVertical->addItem(QString::fromUtf8(entry.raw.data(), static_cast<qsizetype>(entry.raw.size())),
                            static_cast<int>(entry.value));
    ruleVertical->setCurrentIndex(ruleVertical->findData(static_cast<int>(form.ruleVertical)));
    auto *direction = new QComboBox(this);
    direction->setAccessibleName("Direction");
    direction->addItem("Above", QString("above"));
    direction->addItem("Below", QString("below"));
    // The data strings, not the labels, are matched and stored: a saved direction of "below"
    // selects item 1, and text that matches neither gives -1, which leaves the box without a
    // selection.
    direction->setCurrentIndex(direction->findData(QString::fromStdString(form.direction)));
    // Fifteen significant digits are what a double can hold of any decimal, so 0.1 shows as 0.1
    // and not with the tail of its binary form.
    threshold_ = new QLineEdit(sourcesThresholdText(form.threshold), this);
    threshold_->setPlaceholderText("Threshold");
    ruleForm->addWidget(ruleVertical);
    QLineEdit *ruleTicker = field("Ticker or blank", form.ruleTicker);
    ruleTicker->setObjectName("intel_rule_ticker");
    QLineEdit *metric = field("Metric name", form.metric);
    ruleForm->addWidget(ruleTicker, 1);
    ruleForm->addWidget(metric, 1);
    ruleForm->addWidget(direction);
    ruleForm->addWidget(threshold_, 1);
    layout->addLayout(ruleForm);
    auto *notify = new QCheckBox("Desktop notification for newly matched observations", this);
    notify->setChecked(form.notifyEvents);
    layout->addWidget(notify);
    auto *saveRule = new QPushButton("Save watch rule", this);
    saveRule->setObjectName("intel_save_rule");
    threshold_->setObjectName("intel_rule_threshold");
    // The threshold is taken as typed, so Return saves the value the field shows.
    for (QLineEdit *entry : {ruleTicker, metric, threshold_})
      submitOnReturn(*entry, *saveRule);
    layout->addWidget(saveRule, 0, Qt::AlignLeft);
    ruleRows_ = new QVBoxLayout();
    layout->addLayout(ruleRows_);
    // Hits accumulate over the years; a list view draws only the captions in view.
    hitModel_ = new QStringListModel(this);
    hits_ = new QListView(this);
    hits_->setModel(hitModel_);
    // Lets the view take one item's size for all instead of measuring each caption; this holds
    // while every item is one line in the same font.
    hits_->setUniformItemSizes(true);
    hits_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    hits_->setSelectionMode(QAbstractItemView::NoSelection);
    hits_->setFrameShape(QFrame::NoFrame);
    QFont caption = hits_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    hits_->setFont(caption);
    layout->addWidget(hits_);

    auto *schemaToggle = new QToolButton(this);
    schemaToggle->setText("Event JSON schema");
    schemaToggle->setCheckable(true);
    schemaToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    schemaToggle->setArrowType(Qt::RightArrow);
    auto *schema = workbenchPlainLabel(kEventSchemaText, this, true);
    QFont mono = schema->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily("monospace");
    schema->setFont(mono);
    schema->setVisible(false);
    connect(schemaToggle, &QToolButton::toggled, schema, [schemaToggle, schema](bool open) {
      schema->setVisible(open);
      schemaToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    layout->addWidget(schemaToggle, 0, Qt::AlignLeft);
    layout->addWidget(schema);
    layout->addStretch();

    // The handlers are connected after the boxes got their saved values, so filling the form
    // doesn't write back into it. That is also why showConnector() is called by hand at the end.
    connect(provider_, &QComboBox::currentIndexChanged, this, [this] {
      view_.form().publicProvider = static_cast<PublicIntelligenceProvider>(provider_->currentData().toInt());
      showConnector();
    });
    connect(publicQuery_, &QLineEdit::textEdited, this,
            [this](const QString &text) { view_.form().publicQuery = text.toStdString(); });
    connect(registerPublic_, &QPushButton::clicked, this, [this] { registerPublicSource(); });
    publicQuery_->setObjectName("intel_public_query");
    registerPublic_->setObjectName("intel_register_public");
    submitOnReturn(*publicQuery_, *registerPublic_);
    connect(registerFeed, &QPushButton::clicked, this, [this] { registerDeclaredFeed(); });
    connect(ruleVertical, &QComboBox::currentIndexChanged, this, [this, ruleVertical] {
      view_.form().ruleVertical = static_cast<IntelligenceVertical>(ruleVertical->currentData().toInt());
    });
    connect(direction, &QComboBox::currentIndexChanged, this,
            [this, direction] { view_.form().direction = direction->currentData().toString().toStdString(); });
    connect(threshold_, &QLineEdit::textEdited, this, [this](const QString &text) {
      bool ok = false;
      const double value = QLocale().toDouble(text, &ok);
      // Text that doesn't parse leaves the last good number in the form: after 12 and then 12x the
      // threshold is still 12, and leaving the field puts 12 back.
      if (ok)
        view_.form().threshold = value;
    });
    // Leaving the field shows the value the rule will take.
    connect(threshold_, &QLineEdit::editingFinished, this,
            [this] { threshold_->setText(sourcesThresholdText(view_.form().threshold)); });
    connect(notify, &QCheckBox::toggled, this, [this](bool on) { view_.form().notifyEvents = on; });
    connect(saveRule, &QPushButton::clicked, this, [this] { saveWatchRule(); });
    showConnector();
    // The callback carries a bare pointer to the tab, so the tab has to exist whenever the view
    // runs it.
    view_.addRefresh([this] { refresh(); });
  }

protected:
  // Refreshes that came while the tab was hidden left the rows alone, so the lists catch up here.
  // Qt has already marked the widget visible by now, which lets refresh() pass its isVisible()
  // test.
  void showEvent(QShowEvent *event) override {
    QWidget::showEvent(event);
    refresh();
  }

private:
  // Makes a line edit that starts with a form string's text and writes each user edit back to it.
  // The handler keeps a reference to the string itself, so that string must stay at the same
  // address for as long as the edit exists. Changes made to the string elsewhere don't show in the
  // field.
  QLineEdit *field(const char *placeholder, std::string &bound) {
    auto *edit = new QLineEdit(QString::fromStdString(bound), this);
    edit->setPlaceholderText(placeholder);
    connect(edit, &QLineEdit::textEdited, this, [&bound](const QString &text) { bound = text.toStdString(); });
    return edit;
  }

  // Fits the group to the chosen connector. The query field is hidden for Polymarket, while its
  // text stays in the form for a switch back to GDELT. The old link is cleared first so that the
  // slot holds one at most, and a page address that doesn't parse leaves it empty.
  void showConnector() {
    const PublicIntelligenceProvider provider = view_.form().publicProvider;
    publicQuery_->setVisible(provider != PublicIntelligenceProvider::polymarket);
    clearRows(documentationSlot_);
    const std::string page = connectorDocumentation(provider);
    if (workbenchUrlParses(page))
      documentationSlot_->addWidget(workbenchLink(QString::fromUtf8("Provider documentation \u00B7 commercial rights NOT TESTED"),
                                                  QUrl(QString::fromStdString(page)), view_, this));
  }

  // The job captures the store, provider and query by value, so later edits in the form don't
  // reach it and the store lives until the job is gone. The endpoint is worked out inside the job.
  // The query is passed on for Polymarket too, even though its field is hidden then.
  void registerPublicSource() {
    std::shared_ptr<IntelligenceWorkbenchStore> store = view_.store();
    view_.perform([store, provider = view_.form().publicProvider, query = view_.form().publicQuery](const CancelToken &) {
      IntelligenceFeed feed;
      feed.url = providerEndpoint(provider, query, store->endpoints());
      feed.id = uuidUpper();
      feed.name = connectorLabel(provider);
      feed.rightsReference = connectorDocumentation(provider) + "; commercial rights NOT TESTED";
      feed.intendedUse = "Personal local metadata research";
      feed.provider = provider;
      feed.query = query;
      store->addFeed(feed);
    });
  }

  // The feed is filled in before perform() is called, so the job carries a copy of the fields as
  // they stood at the click. Unlike in registerPublicSource(), provider and query keep their
  // defaults.
  void registerDeclaredFeed() {
    const WorkbenchFormState &form = view_.form();
    IntelligenceFeed feed;
    feed.id = uuidUpper();
    feed.name = form.feedName;
    feed.url = form.feedURL;
    feed.rightsReference = form.rights;
    feed.intendedUse = form.intendedUse;
    std::shared_ptr<IntelligenceWorkbenchStore> store = view_.store();
    view_.perform([store, feed](const CancelToken &) { store->addFeed(feed); });
  }

  void saveWatchRule() {
    const WorkbenchFormState &form = view_.form();
    IntelligenceWatchRule rule;
    rule.id = uuidUpper();
    rule.vertical = form.ruleVertical;
    // Tickers are stored in upper case, so abc becomes ABC; a blank one stays blank, which the
    // field's hint allows.
    rule.ticker = QString::fromStdString(form.ruleTicker).toUpper().toStdString();
    rule.metric = form.metric;
    rule.threshold = form.threshold;
    rule.direction = form.direction;
    rule.notifications = form.notifyEvents;
    std::shared_ptr<IntelligenceWorkbenchStore> store = view_.store();
    view_.perform([store, rule](const CancelToken &) { store->addRule(rule); });
  }

  // A busy change only enables or disables controls: the row whose button started the operation is
  // still inside that button's signal.
  void refresh() {
    const bool busy = view_.isBusy();
    registerPublic_->setEnabled(!busy);
    // A hidden tab fills in when it is shown: its rows grow with the archive.
    if (isVisible() && shownGeneration_ != view_.archiveGeneration()) {
      // With the generation noted, further refreshes of the same archive skip the three fills and
      // go straight to the controls.
      shownGeneration_ = view_.archiveGeneration();
      fillFeeds();
      fillRules();
      fillHits();
    }
    // Rows filled just above already have the right state; this pass is for rows kept from an
    // earlier fill. A control whose row has been deleted has turned into a null QPointer and is
    // skipped.
    for (const QPointer<QWidget> &control : busyControls_)
      if (control)
        control->setEnabled(!busy);
  }

  // Empties a layout whose items are widgets. deleteLater() leaves a row alive until control is
  // back in the event loop, so a button inside it may still be finishing its signal; hide() keeps
  // the old row off the screen until then. takeAt() hands over the layout item, which is a
  // separate object from the widget and is deleted at once.
  static void clearRows(QVBoxLayout *rows) {
    while (QLayoutItem *item = rows->takeAt(0)) {
      if (QWidget *widget = item->widget()) {
        widget->hide();
        widget->deleteLater();
      }
      delete item;
    }
  }

  void fillFeeds() {
    clearRows(feedRows_);
    busyControls_.clear();
    const bool busy = view_.isBusy();
    for (const IntelligenceFeed &feed : view_.archive().feeds) {
      auto *row = new QWidget(this);
      auto *rowLayout = new QHBoxLayout(row);
      rowLayout->setContentsMargins(0, 0, 0, 0);
      auto *texts = new QVBoxLayout();
      texts->addWidget(sourcesBoldLabel(feed.name, row));
      texts->addWidget(workbenchPlainLabel(feedCaption(feed), row, true));
      if (feed.lastError) {
        QLabel *failure = workbenchPlainLabel(*feed.lastError, row);
        failure->setStyleSheet("color: #ff5a5a;");
        texts->addWidget(failure);
      }
      if (feed.lastWarning) {
        QLabel *warning = workbenchPlainLabel("Partial response: " + *feed.lastWarning, row);
        warning->setStyleSheet("color: orange;");
        texts->addWidget(warning);
      }
      rowLayout->addLayout(texts, 1);
      auto *refreshButton = new QPushButton("Refresh source", row);
      refreshButton->setEnabled(!busy);
      auto *monitor = new QCheckBox("Every 5 min while app runs", row);
      monitor->setChecked(feed.autoRefresh.value_or(false));
      monitor->setEnabled(!busy);
      busyControls_.emplace_back(refreshButton);
      busyControls_.emplace_back(monitor);
      rowLayout->addWidget(refreshButton, 0, Qt::AlignVCenter);
      rowLayout->addWidget(monitor, 0, Qt::AlignVCenter);
      std::shared_ptr<IntelligenceWorkbenchStore> store = view_.store();
      // The id is copied because feed refers to an entry of the archive, which may have been
      // replaced by the time of the click. The row is the connection's context, so the handler
      // goes when the row does. The cancel token is passed on so that the refresh can be told to
      // stop.
      connect(refreshButton, &QPushButton::clicked, row, [this, store, id = feed.id] {
        view_.perform([store, id](const CancelToken &cancel) { store->refreshFeed(id, &cancel); });
      });
      // The box keeps showing the stored value; only the reload after the store's change moves it.
      const bool stored = feed.autoRefresh.value_or(false);
      // clicked is sent after the box has already flipped, so setChecked() flips it back; that
      // sends toggled, not clicked, and the handler isn't entered again. With stored false, a
      // click gives wanted true, the box returns to unchecked, and true goes to the store.
      connect(monitor, &QCheckBox::clicked, row, [this, store, monitor, stored, id = feed.id](bool wanted) {
        monitor->setChecked(stored);
        view_.perform([store, id, wanted](const CancelToken &) { store->setAutoRefresh(id, wanted); });
      });
      feedRows_->addWidget(row);
    }
  }

  void fillRules() {
    clearRows(ruleRows_);
    for (const IntelligenceWatchRule &rule : view_.archive().rules) {
      auto *row = new QWidget(this);
      auto *rowLayout = new QHBoxLayout(row);
      rowLayout->setContentsMargins(0, 0, 0, 0);
      QLabel *caption = workbenchPlainLabel(ruleCaption(rule), row, true);
      caption->setWordWrap(false);
      rowLayout->addWidget(caption);
      auto *remove = new QPushButton("Delete rule", row);
      holdFromReturn(*remove);
      std::shared_ptr<IntelligenceWorkbenchStore> store = view_.store();
      connect(remove, &QPushButton::clicked, row, [this, store, id = rule.id] {
        view_.perform([store, id](const CancelToken &) { store->deleteRule(id); });
      });
      rowLayout->addWidget(remove);
      rowLayout->addStretch();
      ruleRows_->addWidget(row);
    }
  }

  void fillHits() {
    QStringList captions;
    for (const std::string &caption : hitCaptions(view_.archive()))
      captions.push_back(QString::fromStdString(caption));
    hitModel_->setStringList(captions);
    // The list is as tall as its captions up to twelve rows and scrolls beyond that. With a line
    // spacing of 14, 3 captions give 3 * 18 + 4 = 58 pixels and 20 captions give 12 * 18 + 4 =
    // 220; with none the list is hidden.
    const int rows = static_cast<int>(std::min<qsizetype>(captions.size(), 12));
    hits_->setVisible(!captions.isEmpty());
    hits_->setFixedHeight(rows * (hits_->fontMetrics().lineSpacing() + 4) + 4);
  }

  IntelligenceWorkbenchView &view_;
  QComboBox *provider_ = nullptr;
  QLineEdit *publicQuery_ = nullptr;
  QVBoxLayout *documentationSlot_ = nullptr;
  QPushButton *registerPublic_ = nullptr;
  QLineEdit *threshold_ = nullptr;
  QVBoxLayout *feedRows_ = nullptr;
  QVBoxLayout *ruleRows_ = nullptr;
  QStringListModel *hitModel_ = nullptr;
  QListView *hits_ = nullptr;
  std::vector<QPointer<QWidget>> busyControls_;
  // Starts at the largest 64-bit value, which a generation counter isn't expected to hold, so the
  // first visible refresh fills the lists.
  std::uint64_t shownGeneration_ = static_cast<std::uint64_t>(-1);
};

} // namespace

// The widget comes without a parent, so the caller has to give it one or delete it.
QWidget *makeWorkbenchSourcesTab(IntelligenceWorkbenchView &view) { return new SourcesTab(view); }

} // namespace lv
