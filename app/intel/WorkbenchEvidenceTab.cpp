// The Evidence tab: freezing a page or document, reading its frozen text and tying statements to quotes.
#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/intel/IntelligenceWorkbenchView.hpp"
#include "app/intel/WorkbenchTexts.hpp"
#include "app/kit/ReturnPress.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"

#include <optional>
#include <string>

#include <QComboBox>
#include <QFrame>
#include <QItemSelectionModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace lv {

namespace {

constexpr const char *kEvidenceNoCaptureText = "Choose a frozen source to document and inspect its claims.";

constexpr int kCaptureIDRole = Qt::UserRole;
constexpr int kCaptureRetrievedRole = Qt::UserRole + 1;

// The archive copy's captures as list rows, read in place; reset for each new copy.
class CaptureListModel : public QAbstractListModel {
public:
  explicit CaptureListModel(IntelligenceWorkbenchView &view, QObject *parent)
      : QAbstractListModel(parent), view_(view) {}
  void renew() {
    beginResetModel();
    endResetModel();
  }
  int rowCount(const QModelIndex &parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(view_.archive().captures.size());
  }
  QVariant data(const QModelIndex &index, int role) const override {
    const auto &captures = view_.archive().captures;
    if (!index.isValid() || index.row() >= static_cast<int>(captures.size()))
      return {};
    const EvidenceCapture &capture = captures[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(capture.title);
    case kCaptureIDRole:
      return QString::fromStdString(capture.id);
    case kCaptureRetrievedRole:
      return QString::fromStdString(capture.retrievedAt);
    default:
      return {};
    }
  }

private:
  IntelligenceWorkbenchView &view_;
};

// Paints a row as the title in at most two lines and the retrieval stamp under it, as plain text.
class CaptureRowDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static QFont captionFont(const QFont &base) {
    QFont font = base;
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
  }
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
    const QFontMetrics title(option.font);
    const QFontMetrics caption(captionFont(option.font));
    return {1, 2 * title.lineSpacing() + caption.lineSpacing() + 12};
  }
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    panel.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : nullptr;
    if (style)
      style->drawControl(QStyle::CE_ItemViewItem, &panel, painter, widget);
    const QRect area = option.rect.adjusted(6, 6, -6, -6);
    QString title = index.data(Qt::DisplayRole).toString();
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics(option.font);
    QTextLayout layout(title, option.font);
    layout.beginLayout();
    QStringList lines;
    for (int count = 0; count < 2; ++count) {
      QTextLine line = layout.createLine();
      if (!line.isValid())
        break;
      line.setLineWidth(area.width());
      const bool cut = count == 1 && line.textStart() + line.textLength() < title.size();
      lines.push_back(cut ? metrics.elidedText(title.mid(line.textStart()), Qt::ElideRight, area.width())
                          : title.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    painter->save();
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                               : QPalette::Text));
    painter->setFont(option.font);
    int y = area.top() + metrics.ascent();
    for (const QString &line : lines) {
      painter->drawText(area.left(), y, line);
      y += metrics.lineSpacing();
    }
    const QFont small = captionFont(option.font);
    painter->setFont(small);
    const QFontMetrics captionMetrics(small);
    painter->drawText(area.left(), area.top() + 2 * metrics.lineSpacing() + captionMetrics.ascent(),
                      captionMetrics.elidedText(index.data(kCaptureRetrievedRole).toString(), Qt::ElideRight,
                                                area.width()));
    painter->restore();
  }
};

class EvidenceTab : public QSplitter {
public:
  explicit EvidenceTab(IntelligenceWorkbenchView &view) : QSplitter(Qt::Horizontal), view_(view) {
    auto *left = new QWidget(this);
    left->setMinimumWidth(280);
    left->setMaximumWidth(360);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setSpacing(10);
    auto *heading = new QLabel("Evidence Workbench", left);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    heading->setFont(headingFont);
    leftLayout->addWidget(heading);
    auto *row = new QHBoxLayout();
    urlField_ = new QLineEdit(left);
    urlField_->setPlaceholderText("HTTPS source URL");
    captureButton_ = new QPushButton("Capture", left);
    row->addWidget(urlField_, 1);
    row->addWidget(captureButton_);
    leftLayout->addLayout(row);
    auto *importButton = new QPushButton("Capture local PDF or text", left);
    leftLayout->addWidget(importButton);
    auto *note = workbenchPlainLabel("Sources are frozen locally with original bytes, retrieval date and SHA-256. HTML is "
                                    "extracted as plain text; scripts are not executed. Scanned PDFs need external OCR.",
                                    left, true);
    note->setStyleSheet("color: palette(mid);");
    leftLayout->addWidget(note);
    list_ = new QListView(left);
    model_ = new CaptureListModel(view_, list_);
    list_->setModel(model_);
    list_->setItemDelegate(new CaptureRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every row has the height of two title lines and a caption, so the list never measures its rows.
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    leftLayout->addWidget(list_, 1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The capture's pane wraps to the splitter's width; it never scrolls sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane_ = new QWidget(scroll);
    paneLayout_ = new QVBoxLayout(pane_);
    paneLayout_->setSpacing(12);
    scroll->setWidget(pane_);
    addWidget(left);
    addWidget(scroll);
    setStretchFactor(1, 1);

    connect(urlField_, &QLineEdit::textEdited, this, [this](const QString &text) { view_.form().sourceURL = text.toStdString(); });
    connect(captureButton_, &QPushButton::clicked, this, [this] { capture(); });
    urlField_->setObjectName("intel_capture_url");
    captureButton_->setObjectName("intel_capture");
    submitOnReturn(*urlField_, *captureButton_);
    connect(importButton, &QPushButton::clicked, this, [this] { importDocument(); });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
      if (filling_)
        return;
      const QModelIndexList chosen = list_->selectionModel()->selectedRows();
      if (chosen.isEmpty())
        return;
      view_.form().captureID = chosen.front().data(kCaptureIDRole).toString().toStdString();
      fillPane();
    });
    view_.addRefresh([this] { refresh(); });
  }

private:
  void capture() {
    const std::string source = view_.form().sourceURL;
    auto created = std::make_shared<std::string>();
    std::shared_ptr<IntelligenceWorkbenchStore> store = view_.store();
    view_.perform([store, source, created](const CancelToken &cancel) { *created = store->captureURL(source, &cancel).id; },
                  [this, created] { view_.form().captureID = *created; });
  }

  void importDocument() {
    const std::optional<QString> chosen = fileDialogsOf(view_.coordinator().dependencies())
                                              .openFileName(this, "Documents (*.pdf *.txt *.text *.html *.htm)");
    if (!chosen || chosen->isEmpty())
      return;
    const std::filesystem::path file = chosen->toStdString();
    auto created = std::make_shared<std::string>();
    std::shared_ptr<IntelligenceWorkbenchStore> store = view_.store();
    view_.perform([store, file, created](const CancelToken &cancel) { *created = store->captureFile(file, &cancel).id; },
                  [this, created] { view_.form().captureID = *created; });
  }

  void link(const std::string &captureID) {
    const WorkbenchFormState &form = view_.form();
    std::shared_ptr<IntelligenceWorkbenchStore> store = view_.store();
    view_.perform([store, captureID, claim = form.claim, quote = form.quote, role = form.role](const CancelToken &cancel) {
      store->annotate(captureID, claim, quote, role, &cancel);
    });
  }

  void refresh() {
    captureButton_->setEnabled(!view_.isBusy());
    if (urlField_->text().toStdString() != view_.form().sourceURL)
      urlField_->setText(QString::fromStdString(view_.form().sourceURL));
    filling_ = true;
    if (shownGeneration_ != view_.archiveGeneration()) {
      model_->renew();
      shownGeneration_ = view_.archiveGeneration();
    }
    selectShownCapture();
    filling_ = false;
    // Rebuilt only when what it shows changed: a rebuild takes the focus from a claim being typed
    // and closes the frozen text.
    if (paneKey() != shownPaneKey_)
      fillPane();
  }

  // The shown capture and its statements; empty without a capture.
  std::string paneKey() const {
    const EvidenceCapture *capture = view_.selectedCapture();
    if (!capture)
      return {};
    std::string key = capture->id + '\n' + capture->sourceHash;
    for (const EvidenceAnnotation &annotation : view_.archive().annotations)
      if (annotation.captureID == capture->id)
        key += '\n' + annotation.id;
    return key;
  }

  void selectShownCapture() {
    const auto &captures = view_.archive().captures;
    const std::string &chosen = view_.form().captureID;
    for (std::size_t row = 0; row < captures.size() && !chosen.empty(); ++row) {
      if (captures[row].id != chosen)
        continue;
      const QModelIndex index = model_->index(static_cast<int>(row));
      if (!list_->selectionModel()->isSelected(index))
        list_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
      return;
    }
    list_->selectionModel()->clearSelection();
  }

  void fillPane() {
    shownPaneKey_ = paneKey();
    // The pane may be rebuilt from inside one of its own buttons' signals, so the old rows go later.
    while (QLayoutItem *item = paneLayout_->takeAt(0)) {
      if (QWidget *widget = item->widget()) {
        widget->hide();
        widget->deleteLater();
      }
      delete item;
    }
    const EvidenceCapture *capture = view_.selectedCapture();
    if (!capture) {
      paneLayout_->addWidget(workbenchPlainLabel(kEvidenceNoCaptureText, pane_));
      paneLayout_->addStretch();
      return;
    }
    auto *title = workbenchPlainLabel(capture->title, pane_);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    paneLayout_->addWidget(title);
    paneLayout_->addWidget(workbenchPlainLabel("Original SHA-256: " + capture->sourceHash, pane_, true));
    if (workbenchUrlParses(capture->sourceURL))
      paneLayout_->addWidget(workbenchLink("Original source", QUrl(QString::fromStdString(capture->sourceURL)), view_,
                                           pane_, true));
    auto *disclosure = new QToolButton(pane_);
    disclosure->setText(QString::fromUtf8("Frozen source text \u00B7 select and copy an exact quote"));
    disclosure->setCheckable(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(Qt::RightArrow);
    auto *frozen = new QPlainTextEdit(QString::fromStdString(capture->text), pane_);
    frozen->setReadOnly(true);
    frozen->setFont(QFont("monospace"));
    frozen->setVisible(false);
    connect(disclosure, &QToolButton::toggled, frozen, [disclosure, frozen](bool open) {
      frozen->setVisible(open);
      disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    paneLayout_->addWidget(disclosure);
    paneLayout_->addWidget(frozen);
    auto *claim = new QPlainTextEdit(QString::fromStdString(view_.form().claim), pane_);
    claim->setPlaceholderText("Statement / hypothesis");
    claim->setMaximumHeight(80);
    connect(claim, &QPlainTextEdit::textChanged, this, [this, claim] { view_.form().claim = claim->toPlainText().toStdString(); });
    auto *quote = new QPlainTextEdit(QString::fromStdString(view_.form().quote), pane_);
    quote->setPlaceholderText("Exact quote from this capture");
    quote->setMaximumHeight(80);
    connect(quote, &QPlainTextEdit::textChanged, this, [this, quote] { view_.form().quote = quote->toPlainText().toStdString(); });
    auto *role = new QComboBox(pane_);
    role->setAccessibleName("Statement role");
    for (const char *choice : {"observed", "interpreted", "assumed"})
      role->addItem(choice, QString(choice));
    role->setCurrentIndex(role->findData(QString::fromStdString(view_.form().role)));
    connect(role, &QComboBox::currentIndexChanged, this,
            [this, role] { view_.form().role = role->currentData().toString().toStdString(); });
    auto *linkButton = new QPushButton("Link statement to excerpt", pane_);
    const std::string captureID = capture->id;
    connect(linkButton, &QPushButton::clicked, this, [this, captureID] { link(captureID); });
    paneLayout_->addWidget(claim);
    paneLayout_->addWidget(quote);
    paneLayout_->addWidget(role);
    paneLayout_->addWidget(linkButton);
    for (const EvidenceAnnotation &annotation : view_.archive().annotations) {
      if (annotation.captureID != capture->id)
        continue;
      auto *box = new QFrame(pane_);
      box->setObjectName("statement_box");
      box->setFrameShape(QFrame::StyledPanel);
      auto *boxLayout = new QVBoxLayout(box);
      boxLayout->setContentsMargins(8, 8, 8, 8);
      auto *claimLabel = workbenchPlainLabel(annotation.claim, box);
      claimLabel->setFont(bold);
      boxLayout->addWidget(claimLabel);
      boxLayout->addWidget(workbenchPlainLabel(annotationCaption(annotation), box, true));
      boxLayout->addWidget(workbenchPlainLabel(annotation.quote, box));
      boxLayout->addWidget(workbenchPlainLabel(
          "This links evidence to a statement; it does not establish causality or prove the interpretation.", box, true));
      paneLayout_->addWidget(box);
    }
    paneLayout_->addStretch();
  }

  IntelligenceWorkbenchView &view_;
  QLineEdit *urlField_ = nullptr;
  QPushButton *captureButton_ = nullptr;
  QListView *list_ = nullptr;
  CaptureListModel *model_ = nullptr;
  QWidget *pane_ = nullptr;
  QVBoxLayout *paneLayout_ = nullptr;
  std::uint64_t shownGeneration_ = static_cast<std::uint64_t>(-1);
  std::optional<std::string> shownPaneKey_; // nothing until the first fill
  bool filling_ = false;
};

} // namespace

QWidget *makeWorkbenchEvidenceTab(IntelligenceWorkbenchView &view) { return new EvidenceTab(view); }

} // namespace lv
