// The clickable cards of the watchlists screen: a saved list's row, a template card and the undo toast.
#pragma once

#include "app/kit/SurfacePainter.hpp"
#include "core/settings/Watchlist.hpp"

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace lv {

class LookAnimator;
class PremiumButton;

// One saved list: its name, a NAMES tag and the first six tickers. Selected, hovered and plain looks.
class WatchlistRow final : public QAbstractButton {
  Q_OBJECT
public:
  WatchlistRow(const Watchlist &list, bool selected, QWidget *parent = nullptr);

  const std::string &watchlistID() const { return id_; }
  bool isSelected() const { return selected_; }
  bool isHovered() const { return hovered_; }
  const SurfaceLook &targetLook() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

signals:
  void hoverChanged(bool hovered);

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  SurfaceLook lookFor(bool hovered) const;

  std::string id_;
  bool selected_;
  bool hovered_ = false;
  LookAnimator *animator_;
};

// A curated starting point: a TEMPLATE tag, the name and the ticker text, in the template's tint.
class WatchlistTemplateCard final : public QAbstractButton {
  Q_OBJECT
public:
  WatchlistTemplateCard(const QString &name, const QString &tickers, const QColor &tint, QWidget *parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor tint_;
};

// The bottom card while a deletion waits out its undo window: a trash symbol, the message and "Undo".
class WatchlistUndoToast final : public QWidget {
  Q_OBJECT
public:
  explicit WatchlistUndoToast(QWidget *parent = nullptr);

  void setListName(const QString &name);
  // The message as shown: the list's name elided when the whole line would not fit.
  QString message() const;
  PremiumButton *undoButton() const { return undo_; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void refreshMessage();

  QString name_;
  QLabel *message_;
  PremiumButton *undo_;
};

} // namespace lv
