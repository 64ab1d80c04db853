// The Evidence tab: freezing a page or document, reading its frozen text and tying statements to quotes.
#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/intel/IntelligenceWorkbenchView.hpp"
#include "app/intel/WorkbenchTexts.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>

namespace lv {

namespace {

constexpr const char *kEvidenceNoCaptureText = "Choose a frozen source to document and inspect its claims.";

QLabel *evidencePlainLabel(const std::string &text, QWidget *parent, bool caption = false) {
  auto *label = new QLabel(QString::fromStdString(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (caption) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
  }
  return label;
}

// A link whose visible text is escaped, so a title holding markup stays text.
QLabel *evidenceLink(const QString &title, const QUrl &target, IntelligenceWorkbenchView &view, QWidget *parent) {
  auto *link = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(title.toHtmlEscaped()), parent);
  link->setTextFormat(Qt::RichText);
  link->setToolTip(target.toString().toHtmlEscaped());
  QObject::connect(link, &QLabel::linkActivated, link, [&view, target] {
    if (isWebUrl(target) || target.isLocalFile())
      urlOpenerOf(view.coordinator().dependencies()).openUrl(target);
  });
  return link;
}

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
    auto *note = evidencePlainLabel("Sources are frozen locally with original bytes, retrieval date and SHA-256. HTML is "
                                    "extracted as plain text; scripts are not executed. Scanned PDFs need external OCR.",
                                    left, true);
    note->setStyleSheet("color: palette(mid);");
    leftLayout->addWidget(note);
    list_ = new QListWidget(left);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(false);
    list_->setWordWrap(true);
    leftLayout->addWidget(list_, 1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane_ = new QWidget(scroll);
    paneLayout_ = new QVBoxLayout(pane_);
    paneLayout_->setSpacing(12);
    scroll->setWidget(pane_);
    addWidget(left);
    addWidget(scroll);
    setStretchFactor(1, 1);

    connect(urlField_, &QLineEdit::textEdited, this, [this](const QString &text) { view_.form().sourceURL = text.toStdString(); });
    connect(captureButton_, &QPushButton::clicked, this, [this] { capture(); });
    connect(importButton, &QPushButton::clicked, this, [this] { importDocument(); });
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
      if (filling_)
        return;
      const QList<QListWidgetItem *> chosen = list_->selectedItems();
      if (chosen.isEmpty())
        return;
      view_.form().captureID = chosen.front()->data(Qt::UserRole).toString().toStdString();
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
    const IntelligenceArchive &archive = view_.archive();
    if (shownCount_ != archive.captures.size() || archiveChanged()) {
      filling_ = true;
      list_->clear();
      for (const EvidenceCapture &capture : archive.captures) {
        auto *item = new QListWidgetItem(QString::fromStdString(capture.title) + "\n" +
                                         QString::fromStdString(capture.retrievedAt));
        item->setData(Qt::UserRole, QString::fromStdString(capture.id));
        list_->addItem(item);
      }
      shownCount_ = archive.captures.size();
      shownFirst_ = archive.captures.empty() ? std::string() : archive.captures.front().id;
      filling_ = false;
    }
    filling_ = true;
    for (int index = 0; index < list_->count(); ++index) {
      QListWidgetItem *item = list_->item(index);
      const bool chosen = item->data(Qt::UserRole).toString().toStdString() == view_.form().captureID;
      if (item->isSelected() != chosen)
        item->setSelected(chosen);
    }
    filling_ = false;
    fillPane();
  }

  bool archiveChanged() const {
    const auto &captures = view_.archive().captures;
    return (captures.empty() ? std::string() : captures.front().id) != shownFirst_;
  }

  void fillPane() {
    while (QLayoutItem *item = paneLayout_->takeAt(0)) {
      if (item->widget())
        item->widget()->deleteLater();
      delete item;
    }
    const EvidenceCapture *capture = view_.selectedCapture();
    if (!capture) {
      paneLayout_->addWidget(evidencePlainLabel(kEvidenceNoCaptureText, pane_));
      paneLayout_->addStretch();
      return;
    }
    auto *title = evidencePlainLabel(capture->title, pane_);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    paneLayout_->addWidget(title);
    paneLayout_->addWidget(evidencePlainLabel("Original SHA-256: " + capture->sourceHash, pane_, true));
    const QUrl source(QString::fromStdString(capture->sourceURL), QUrl::StrictMode);
    if (source.isValid() && !capture->sourceURL.empty())
      paneLayout_->addWidget(evidenceLink("Original source", source, view_, pane_));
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
      auto *claimLabel = evidencePlainLabel(annotation.claim, box);
      claimLabel->setFont(bold);
      boxLayout->addWidget(claimLabel);
      boxLayout->addWidget(evidencePlainLabel(annotationCaption(annotation), box, true));
      boxLayout->addWidget(evidencePlainLabel(annotation.quote, box));
      boxLayout->addWidget(evidencePlainLabel(
          "This links evidence to a statement; it does not establish causality or prove the interpretation.", box, true));
      paneLayout_->addWidget(box);
    }
    paneLayout_->addStretch();
  }

  IntelligenceWorkbenchView &view_;
  QLineEdit *urlField_ = nullptr;
  QPushButton *captureButton_ = nullptr;
  QListWidget *list_ = nullptr;
  QWidget *pane_ = nullptr;
  QVBoxLayout *paneLayout_ = nullptr;
  std::size_t shownCount_ = static_cast<std::size_t>(-1);
  std::string shownFirst_;
  bool filling_ = false;
};

} // namespace

QWidget *makeWorkbenchEvidenceTab(IntelligenceWorkbenchView &view) { return new EvidenceTab(view); }

} // namespace lv
