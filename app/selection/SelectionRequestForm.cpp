// The request form's controls bound to the lab store; numbers read and show in the current locale.
#include "app/selection/SelectionRequestForm.hpp"

#include "app/kit/ReturnPress.hpp"
#include "app/selection/LazySection.hpp"
#include "app/selection/SelectionLabStore.hpp"
#include "app/selection/SelectionLabText.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace lv {

namespace {

// Edits a selection request by writing each control's changes straight to the shared store, and
// shows the store's values again in sync. The writes hang on signals that user input raises, so
// the setText and setCurrentIndex calls in sync do not echo back. Weight and shock fields are made
// by the section builders through numberField, which adds each one to a list that sync walks after
// the fixed controls. The form does not listen to the store itself: its owner must call sync when
// the store changes.
QString formNumberText(double value) { return QLocale().toString(value, 'g', QLocale::FloatingPointShortest); }

// The label's bytes are passed with their length, so nothing relies on a terminating zero.
QString formFactorLabel(SelectionFactor factor) { return QString::fromUtf8(factorLabel(factor).data(), factorLabel(factor).size()); }

// Typing travels to the store and returns through sync as the same text. Setting it again would
// move the caret to the end and drop the undo history, so equal text is left alone.
void syncFormText(QLineEdit &field, const std::string &value) {
  const QString text = QString::fromStdString(value);
  if (field.text() != text)
    field.setText(text);
}

QLabel *formFactorCaption(SelectionFactor factor, QWidget *parent) {
  auto *label = new QLabel(formFactorLabel(factor), parent);
  label->setTextFormat(Qt::PlainText);
  // One width for every caption lines the number fields up in a column.
  label->setFixedWidth(210);
  return label;
}

} // namespace

SelectionRequestForm::SelectionRequestForm(std::shared_ptr<SelectionLabStore> store, QWidget *parent)
    : QWidget(parent), store_(std::move(store)), question_(new QLineEdit(this)), tickers_(new QLineEdit(this)),
      cutoff_(new QLineEdit(this)), horizon_(new QComboBox(this)), risk_(new QComboBox(this)),
      benchmark_(new QLineEdit(this)), check_(new QPushButton(QStringLiteral("Check data coverage"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)), spinner_(new QProgressBar(this)),
      save_(new QPushButton(QStringLiteral("Save selection run"), this)) {
  auto *column = new QVBoxLayout(this);
  column->setSpacing(12);
  column->setContentsMargins(8, 8, 8, 8);

  question_->setPlaceholderText(QStringLiteral("Research question"));
  tickers_->setPlaceholderText(QStringLiteral("5\u201330 US stock tickers, separated by commas"));
  cutoff_->setPlaceholderText(QStringLiteral("Cutoff YYYY-MM-DD"));
  benchmark_->setPlaceholderText(QStringLiteral("Benchmark"));
  // The number of months travels as item data, so the visible text is never parsed: "12 months"
  // carries 12, which sync also uses to find the entry.
  for (const int months : {6, 12, 24})
    horizon_->addItem(QStringLiteral("%1 months").arg(months), QVariant::fromValue<qlonglong>(months));
  for (const char *profile : {"Conservative", "Moderate", "Growth"})
    risk_->addItem(QString::fromLatin1(profile), QString::fromLatin1(profile));
  horizon_->setAccessibleName(QStringLiteral("Horizon"));
  risk_->setAccessibleName(QStringLiteral("Risk"));

  // The connections capture this raw pointer. That holds because store_ keeps the store alive for
  // as long as the form exists.
  SelectionLabStore *lab = store_.get();
  connect(question_, &QLineEdit::textEdited, this, [lab](const QString &text) { lab->question.set(text.toStdString()); });
  connect(tickers_, &QLineEdit::textEdited, this, [lab](const QString &text) { lab->tickerText.set(text.toStdString()); });
  connect(cutoff_, &QLineEdit::textEdited, this, [lab](const QString &text) { lab->cutoff.set(text.toStdString()); });
  connect(benchmark_, &QLineEdit::textEdited, this,
          [lab](const QString &text) { lab->benchmark.set(text.toStdString()); });
  // activated fires for a choice the user makes, not for the setCurrentIndex in sync.
  connect(horizon_, &QComboBox::activated, this,
          [this, lab](int index) { lab->horizon.set(horizon_->itemData(index).toLongLong()); });
  connect(risk_, &QComboBox::activated, this,
          [this, lab](int index) { lab->risk.set(risk_->itemData(index).toString().toStdString()); });

  column->addWidget(question_);
  column->addWidget(tickers_);
  auto *settings = new QHBoxLayout();
  settings->addWidget(cutoff_);
  settings->addWidget(new QLabel(QStringLiteral("Horizon"), this));
  settings->addWidget(horizon_);
  settings->addWidget(new QLabel(QStringLiteral("Risk"), this));
  settings->addWidget(risk_);
  settings->addWidget(benchmark_);
  column->addLayout(settings);
  QLabel *intent = labText(
      std::string("Risk and benchmark document your research intent. They do not silently change factor weights."),
      LabTextStyle::caption, this);
  makeLabDimmed(*intent);
  column->addWidget(intent);

  // The sections take a builder instead of a finished widget. numberField reads its first value
  // itself, so a section built after the last sync still opens with the store's numbers.
  weights_ = new LazySection(QStringLiteral("Factors and explicit weights"), [this] { return buildWeights(); }, this);
  scenarios_ = new LazySection(QStringLiteral("Scenario assumptions \u2014 percentage point changes"),
                               [this] { return buildScenarios(); }, this);
  column->addWidget(weights_);
  column->addWidget(scenarios_);

  check_->setObjectName(QStringLiteral("selection_check_coverage"));
  save_->setObjectName(QStringLiteral("selection_save_run"));
  // An empty range turns the bar into a busy indicator, as there is no measurable progress to
  // show.
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedSize(48, 10);
  connect(check_, &QPushButton::clicked, this, [lab] { lab->checkCoverage(); });
  connect(cancel_, &QPushButton::clicked, this, [lab] { lab->task.cancel(); });
  connect(save_, &QPushButton::clicked, this, [lab] { lab->startSave(); });
  question_->setObjectName(QStringLiteral("selection_question"));
  tickers_->setObjectName(QStringLiteral("selection_universe"));
  cutoff_->setObjectName(QStringLiteral("selection_cutoff"));
  benchmark_->setObjectName(QStringLiteral("selection_benchmark"));
  // Return checks the request's coverage; saving it runs the selection, which takes its own button.
  holdFromReturn(*save_);
  for (QLineEdit *entry : {question_, tickers_, cutoff_, benchmark_})
    submitOnReturn(*entry, *check_);
  auto *actions = new QHBoxLayout();
  actions->addWidget(check_);
  actions->addWidget(cancel_);
  actions->addWidget(spinner_);
  actions->addWidget(save_);
  actions->addStretch(1);
  column->addLayout(actions);
  sync();
}

SelectionRequestForm::~SelectionRequestForm() = default;

// Makes a field tied to one number in the store. The binding remembers the value last shown, which
// serves both to undo unreadable input and to let sync see whether the store has moved on.
QLineEdit *SelectionRequestForm::numberField(const QString &placeholder, std::function<double()> read,
                                             std::function<void(double)> write, QWidget *parent) {
  auto *field = new QLineEdit(parent);
  field->setPlaceholderText(placeholder);
  // The binding is shared by numbers_ and the field's own connection. Its field pointer turns null
  // if the widget is deleted, which sync checks for.
  auto binding = std::make_shared<NumberBinding>(NumberBinding{field, std::move(read), std::move(write), 0});
  binding->shown = binding->read();
  field->setText(formNumberText(binding->shown));
  // Commits on Return or when the focus leaves, not per keystroke, so a half-typed number never
  // reaches the store.
  connect(field, &QLineEdit::editingFinished, field, [binding] {
    bool ok = false;
    const double typed = QLocale().toDouble(binding->field->text(), &ok);
    // Text that is no number in the current locale, an empty field included, is replaced by the
    // last shown value and the store is not touched.
    if (!ok) {
      binding->field->setText(formNumberText(binding->shown));
      return;
    }
    // shown is left as it is on purpose: the next sync finds the store's value different and
    // rewrites the field. In an English locale, "12.50" typed over 10 then reads "12.5".
    binding->write(typed);
  });
  numbers_.push_back(binding);
  return field;
}

// Weights are kept as percentages, so they pass between field and store unscaled, unlike the
// shocks in buildScenarios.
QWidget *SelectionRequestForm::buildWeights() {
  auto *content = new QWidget();
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  SelectionLabStore *lab = store_.get();
  for (const SelectionFactor factor : kSelectionFactors) {
    const std::string key(toRaw(factor));
    auto *row = new QHBoxLayout();
    row->addWidget(formFactorCaption(factor, content));
    row->addWidget(numberField(
        QStringLiteral("Weight %"),
        [lab, key] {
          // A factor without an entry reads as 0. Reading does not create the entry; the write
          // below does when a number is committed.
          const auto found = lab->weights().find(key);
          return found == lab->weights().end() ? 0.0 : found->second;
        },
        [lab, key](double value) { lab->weights.modify([&](auto &weights) { weights[key] = value; }); }, content));
    row->addWidget(new QLabel(QStringLiteral("%"), content));
    row->addStretch(1);
    column->addLayout(row);
  }
  auto *normalize = new QPushButton(QStringLiteral("Normalize weights to 100%"), content);
  // The fields are not updated here. They pick up the new weights when sync next compares each one
  // with the store.
  connect(normalize, &QPushButton::clicked, normalize, [lab] { lab->normalizeWeights(); });
  column->addWidget(normalize, 0, Qt::AlignLeft);
  column->addWidget(labText(std::string("A factor with a positive weight is mandatory. Missing data excludes the "
                                        "company; zero weight removes the factor explicitly."),
                            LabTextStyle::caption, content));
  return content;
}

QWidget *SelectionRequestForm::buildScenarios() {
  auto *content = new QWidget();
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  SelectionLabStore *lab = store_.get();
  for (const SelectionScenario &scenario : lab->scenarios()) {
    // The id is copied and the scenario looked up again on each read and write. A reference to the
    // loop's element could dangle once the store's list is modified.
    const std::string id = scenario.id;
    auto *block = new QWidget(content);
    auto *lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 6, 0, 6);
    lines->addWidget(labText(scenario.title, LabTextStyle::headline, block));
    QLabel *rationale = labText(scenario.rationale, LabTextStyle::caption, block);
    makeLabDimmed(*rationale);
    lines->addWidget(rationale);
    for (const SelectionFactor factor : kSelectionFactors) {
      const std::string key(toRaw(factor));
      // The store keeps shocks as fractions and the field shows percentage points: 0.05 reads as
      // 5, and a typed -2 is stored as -0.02. A missing scenario or shock reads as 0.
      const auto read = [lab, id, key] {
        for (const SelectionScenario &shown : lab->scenarios())
          if (shown.id == id) {
            const auto found = shown.shocks.find(key);
            return found == shown.shocks.end() ? 0.0 : found->second * 100;
          }
        return 0.0;
      };
      const auto write = [lab, id, key](double value) {
        // If no scenario has the id any more, the loop changes nothing. Otherwise a factor that
        // had no shock yet gains an entry.
        lab->scenarios.modify([&](auto &scenarios) {
          for (SelectionScenario &edited : scenarios)
            if (edited.id == id)
              edited.shocks[key] = value / 100;
        });
      };
      auto *row = new QHBoxLayout();
      row->addWidget(formFactorCaption(factor, block));
      row->addWidget(numberField(QStringLiteral("Shock pp"), read, write, block));
      row->addStretch(1);
      lines->addLayout(row);
    }
    column->addWidget(block);
  }
  column->addWidget(labText(std::string("Shocks are assumptions applied equally to all companies at 0.5\u00d7, 1\u00d7 "
                                        "and 1.5\u00d7 intensity. They are not estimated price returns."),
                            LabTextStyle::caption, content));
  return content;
}

// Copies the store into the controls and is cheap to repeat, since text fields change only when
// their value does. The constructor calls it once for the first values.
void SelectionRequestForm::sync() {
  const SelectionLabStore &lab = *store_;
  syncFormText(*question_, lab.question());
  syncFormText(*tickers_, lab.tickerText());
  syncFormText(*cutoff_, lab.cutoff());
  syncFormText(*benchmark_, lab.benchmark());
  // A horizon that is not on the list, such as 18, gives index -1 and leaves the box with no
  // choice shown. The risk box behaves the same way.
  horizon_->setCurrentIndex(horizon_->findData(QVariant::fromValue<qlonglong>(lab.horizon())));
  risk_->setCurrentIndex(risk_->findData(QString::fromStdString(lab.risk())));
  for (const auto &binding : numbers_) {
    if (!binding->field)
      continue;
    const double now = binding->read();
    // Compares numbers, not texts, so a sync that arrives while the user is typing leaves the
    // unfinished entry alone as long as the stored value is the same.
    if (now == binding->shown)
      continue;
    binding->shown = now;
    binding->field->setText(formNumberText(now));
  }
  // While a task runs, the check button is greyed out and Cancel and the spinner appear. Whether
  // Save shows is the store's own decision, separate from this flag.
  const bool running = lab.isRunning();
  check_->setEnabled(!running);
  cancel_->setVisible(running);
  spinner_->setVisible(running);
  save_->setVisible(lab.canSavePreparedRun());
}

} // namespace lv
