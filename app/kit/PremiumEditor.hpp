// A multi-line monospaced editor in a tall rounded well, for scripts, ticker lists and notes.
#pragma once

#include "app/kit/PremiumField.hpp"

#include <optional>

class QKeyEvent;
class QPlainTextEdit;

namespace lv {

// A PremiumField captioned `title` around a well (radius 12, padding 10) holding the editor,
// which is never shorter than `minHeight`. Every edit is announced by textChanged.
class PremiumEditor : public QWidget {
  Q_OBJECT
public:
  PremiumEditor(const QString &title, std::optional<QString> hint, const QString &text, int minHeight,
                QWidget *parent = nullptr);

  QString text() const;
  // Over text the user has edited the change is one step Ctrl+Z takes back; otherwise it starts the
  // editor's history afresh.
  void setText(const QString &text);
  QPlainTextEdit *editor() const { return editor_; }
  FieldWell *well() const { return well_; }
  PremiumField *field() const { return field_; }
  bool isFocused() const { return well_->isFocused(); }
  // For a list written on one line (tickers): Return and Enter emit submitted instead of starting a
  // line. Off by default, where Return starts a line.
  void setSubmitsOnReturn(bool submits) { submitsOnReturn_ = submits; }
  // For a script: Tab indents the line or the selected lines, Shift+Tab outdents them, and Ctrl+Tab
  // (with Shift, backwards) leaves the editor. Off by default, where Tab leaves as in any text box.
  void setEditsAsCode(bool code) { editsAsCode_ = code; }
  bool editsAsCode() const { return editsAsCode_; }

signals:
  void textChanged(const QString &text);
  void submitted();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // True when the key was one a script editor answers itself.
  bool editAsCode(const QKeyEvent &key);

private:
  PremiumField *field_;
  FieldWell *well_;
  QPlainTextEdit *editor_;
  bool submitsOnReturn_ = false;
  bool editsAsCode_ = false;
};

} // namespace lv
