// A collapsible section of the selection lab: a disclosure header over content that is built when first opened.
#pragma once

#include <QWidget>

#include <functional>

class QToolButton;
class QVBoxLayout;

namespace lv {

// Starts collapsed; the open state lives only as long as the widget.
class LazySection final : public QWidget {
  Q_OBJECT
public:
  using Builder = std::function<QWidget *()>;

  LazySection(const QString &title, Builder build, QWidget *parent = nullptr);

  bool isExpanded() const;
  void setExpanded(bool expanded);
  QToolButton *header() const { return header_; }
  // Null until the section was first opened.
  QWidget *content() const { return content_; }

private:
  QToolButton *header_;
  QVBoxLayout *layout_;
  Builder build_;
  QWidget *content_ = nullptr;
};

} // namespace lv
