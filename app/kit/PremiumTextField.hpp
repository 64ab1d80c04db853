// One-line text entries in a dark rounded well: the plain field and the secure field for secrets.
#pragma once

#include "app/kit/PremiumField.hpp"

#include <optional>

class QLineEdit;

namespace lv {

class SymbolView;

// A PremiumField captioned `title` around a well holding an optional leading symbol and the
// entry. The whole field and the entry carry `title` as their accessible name. The text lives
// in the entry; every edit is announced by textChanged.
class PremiumTextField : public QWidget {
  Q_OBJECT
public:
  PremiumTextField(const QString &title, const QString &placeholder, const QString &text = {},
                   std::optional<QString> icon = std::nullopt, std::optional<QString> hint = std::nullopt,
                   QWidget *parent = nullptr);

  QString text() const;
  void setText(const QString &text);
  QLineEdit *lineEdit() const { return edit_; }
  FieldWell *well() const { return well_; }
  PremiumField *field() const { return field_; }
  // Null without an icon.
  SymbolView *symbol() const { return symbol_; }
  bool isFocused() const { return well_->isFocused(); }

signals:
  void textChanged(const QString &text);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  PremiumField *field_;
  FieldWell *well_;
  SymbolView *symbol_ = nullptr;
  QLineEdit *edit_;
};

// The same control for secret text: the typed characters are never shown, copied or offered
// to input-method prediction.
class PremiumSecureField : public PremiumTextField {
  Q_OBJECT
public:
  PremiumSecureField(const QString &title, const QString &placeholder, const QString &text = {},
                     std::optional<QString> icon = std::nullopt, std::optional<QString> hint = std::nullopt,
                     QWidget *parent = nullptr);
};

} // namespace lv
