// The visual strategy editor: a palette of node kinds, a canvas of cards and wires, and the graph's issues.
#pragma once

#include "core/strategy/StrategyGraph.hpp"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QMimeData;
class QVBoxLayout;

namespace lv {

class StrategyCanvasView;
class StrategyNodeEditor;
class PremiumStatusBanner;

// The host's graph: read for every drawing, written after every change.
struct StrategyGraphBinding {
  std::function<StrategyGraph()> get;
  std::function<void(const StrategyGraph &)> set;
};

// The sixteen kinds offered in the palette, in order; ternary, min and max are left out.
std::span<const StrategyNodeKind> strategyPaletteKinds();
// A drag payload carrying one kind under the node-kind type.
QMimeData *strategyNodeKindMimeData(StrategyNodeKind kind);

// One palette entry; dragging it out carries its kind.
class StrategyPaletteItem : public QLabel {
  Q_OBJECT
public:
  StrategyPaletteItem(StrategyNodeKind kind, QWidget *parent = nullptr);
  StrategyNodeKind kind() const { return kind_; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;

private:
  StrategyNodeKind kind_;
  QPoint pressPos_;
  bool pressed_ = false;
};

// The drawing surface: cards over wires, node gestures and kind drops.
class StrategyCanvasArea : public QWidget {
  Q_OBJECT
public:
  explicit StrategyCanvasArea(StrategyCanvasView &view, QWidget *parent = nullptr);
  // The card's rectangle, centred on the node's anchor; its height follows the value line.
  QRectF cardRect(const StrategyNode &node) const;
  // The top-most card under the point, or nothing.
  std::optional<std::string> nodeAt(QPointF point) const;
  // Adds a node for the first kind the data carries at the clamped drop point; false, with
  // nothing added, when it carries none.
  bool dropKind(const QMimeData &data, QPointF point);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  void paintCard(QPainter &painter, const StrategyNode &node, bool selected) const;

  StrategyCanvasView &view_;
  std::optional<std::string> pressedNode_;
  QPointF pressPos_;
  bool dragging_ = false;
};

class StrategyCanvasView : public QWidget {
  Q_OBJECT
public:
  StrategyCanvasView(StrategyGraphBinding graph, std::function<void(const StrategyGraph &)> onChange,
                     QWidget *parent = nullptr);

  StrategyGraph graph() const { return binding_.get(); }

  // Each of these that changes the graph writes the binding, then calls onChange once.
  void addNode(StrategyNodeKind kind, StrategyPoint topLeft);
  // Nothing happens when no node has the id.
  void updateNode(const std::string &id, const std::function<void(StrategyNode &)> &mutate);
  // The click-to-wire state machine on the selected source.
  void handleTap(const std::string &nodeID);
  // Opens the node sheet on a copy of the node; nothing for an unknown id.
  void openEditor(const std::string &nodeID);
  // Replaces the first node with the copy's id; nothing when it has gone.
  void saveEditedNode(const StrategyNode &node);

  // Re-reads the binding: banners and drawing. Hosts call it when the graph changes elsewhere.
  void refresh();

  const std::optional<std::string> &selectedOutputNodeID() const { return selectedOutputNodeID_; }
  const std::optional<StrategyNode> &editingNode() const { return editingNode_; }
  StrategyCanvasArea *canvas() const { return canvas_; }
  // The open or last opened sheet; null before the first.
  StrategyNodeEditor *nodeEditor() const;
  const std::vector<StrategyPaletteItem *> &paletteItems() const { return paletteItems_; }
  std::vector<PremiumStatusBanner *> banners() const;

private:
  void commit(const StrategyGraph &graph);

  StrategyGraphBinding binding_;
  std::function<void(const StrategyGraph &)> onChange_;
  std::optional<std::string> selectedOutputNodeID_;
  std::optional<StrategyNode> editingNode_;
  std::vector<std::string> shownIssues_;
  StrategyCanvasArea *canvas_;
  QWidget *bannerBox_;
  QVBoxLayout *bannerLayout_;
  std::vector<StrategyPaletteItem *> paletteItems_;
  QPointer<StrategyNodeEditor> editor_;
};

} // namespace lv
