// The sheet that edits one node's title and value; the kind stays as it is.
#pragma once

#include "core/strategy/StrategyGraph.hpp"

#include <QDialog>

#include <functional>

namespace lv {

class PremiumButton;
class PremiumTextField;

class StrategyNodeEditor : public QDialog {
  Q_OBJECT
public:
  // Save hands `onSave` the edited copy, then closes; closing any other way applies nothing.
  StrategyNodeEditor(StrategyNode node, std::function<void(const StrategyNode &)> onSave, QWidget *parent = nullptr);

  const StrategyNode &node() const { return node_; }
  PremiumTextField *titleField() const { return title_; }
  PremiumTextField *valueField() const { return value_; }
  PremiumButton *saveButton() const { return save_; }

private:
  StrategyNode node_;
  std::function<void(const StrategyNode &)> onSave_;
  PremiumTextField *title_;
  PremiumTextField *value_;
  PremiumButton *save_;
};

} // namespace lv
