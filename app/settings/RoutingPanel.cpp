// The agent routing panel: each research agent's model and provider, edited in place in the research store.
#include "app/settings/RoutingPanel.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/settings/SettingsWidgets.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lv {

namespace {

// Mirrors the coordinator's agent overrides as rows of three text fields and writes edits back.
// refresh() makes the number of rows match the list and fills them through this helper; a
// keystroke goes through edit(), which changes one member in a copy and hands the whole list back.
// Each direction can set off the other, so both compare first: the helper skips equal text and
// edit() skips an equal value. Rows and overrides are matched by position alone.
void showRoutingText(PremiumTextField &field, const std::string &value) {
  const QString text = QString::fromStdString(value);
  if (field.text() != text)
    field.setText(text);
}

} // namespace

RoutingPanel::RoutingPanel(AppCoordinator &coordinator, QWidget *parent) : QWidget(parent), coordinator_(coordinator) {
  setObjectName(QStringLiteral("settings_routing"));
  QVBoxLayout *stack = nullptr;
  QWidget *content = stackWidget(14, &stack);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Routing"), QStringLiteral("Per-agent model map"), content));
  QWidget *rowsHolder = stackWidget(14, &rowsLayout_, content);
  stack->addWidget(rowsHolder);
  stack->addWidget(new PremiumStatusBanner(
      QStringLiteral("Routing guidance"),
      QStringLiteral("Use cloud providers for synthesis and local providers for repeatable summarization or "
                     "privacy-sensitive work."),
      AppPalette::ember, content));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(glassPanel(content));
  refresh();
}

void RoutingPanel::rebuildRows(std::size_t count) {
  // The three fields are children of the line widget, so deleting the agent field's parent takes
  // the whole row and its connections. rows_ holds plain pointers and must be cleared straight
  // after.
  for (const Row &row : rows_)
    delete row.agent->parentWidget();
  rows_.clear();
  QWidget *holder = rowsLayout_->parentWidget();
  for (std::size_t index = 0; index < count; ++index) {
    auto *line = new QWidget(holder);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    Row row{new PremiumTextField(QStringLiteral("Agent"), QStringLiteral("valuation_analyst"), {},
                                 QStringLiteral("person.crop.square"), std::nullopt, line),
            new PremiumTextField(QStringLiteral("Model"), QStringLiteral("gpt-4.1"), {}, QStringLiteral("cpu"),
                                 std::nullopt, line),
            new PremiumTextField(QStringLiteral("Provider"), QStringLiteral("OpenAI"), {}, QStringLiteral("shippingbox"),
                                 std::nullopt, line)};
    int column = 0;
    for (PremiumTextField *field : {row.agent, row.model, row.provider}) {
      layout->addWidget(field, 1);
      // Index and column are captured by value: the connection belongs to a place in the list, not
      // to the agent named there. Columns 0, 1 and 2 follow the order of the loop's list and must
      // match the choice in edit().
      connect(field, &PremiumTextField::textChanged, this,
              [this, index, column](const QString &text) { edit(index, column, text); });
      ++column;
    }
    rowsLayout_->addWidget(line);
    rows_.push_back(row);
  }
}

void RoutingPanel::edit(std::size_t index, int column, const QString &text) {
  // A copy, so the list changes only through setAgentOverrides().
  std::vector<AgentModelOverride> overrides = coordinator_.agentOverrides();
  // The list may have become shorter since the rows were built; an edit from a row without an
  // element is dropped.
  if (index >= overrides.size())
    return;
  // Typing in the middle field of the row at index 2 gives column 1 and changes only
  // overrides[2].modelName.
  std::string AgentModelOverride::*field = column == 0   ? &AgentModelOverride::agentID
                                           : column == 1 ? &AgentModelOverride::modelName
                                                         : &AgentModelOverride::provider;
  const std::string value = text.toStdString();
  // Ends the round trip: text set by refresh() comes back here through textChanged with the value
  // the list already holds.
  if (overrides[index].*field == value)
    return;
  overrides[index].*field = value;
  coordinator_.setAgentOverrides(std::move(overrides));
}

void RoutingPanel::refresh() {
  const std::vector<AgentModelOverride> &overrides = coordinator_.agentOverrides();
  // The sizes must agree before the loop, which indexes rows_ by the override's position. An edit
  // keeps the count, so typing does not rebuild the rows.
  if (overrides.size() != rows_.size())
    rebuildRows(overrides.size());
  for (std::size_t index = 0; index < overrides.size(); ++index) {
    showRoutingText(*rows_[index].agent, overrides[index].agentID);
    showRoutingText(*rows_[index].model, overrides[index].modelName);
    showRoutingText(*rows_[index].provider, overrides[index].provider);
  }
}

} // namespace lv
