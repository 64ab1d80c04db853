// A source card: links are plain buttons through the guarded opener, never rich-text anchors.
#include "app/research/EvidenceDrawerCard.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/research/DeskReadoutValues.hpp"
#include "app/research/DeskValues.hpp"
#include "app/research/EvidenceDrawerView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds and paints one source card of the evidence drawer from a single evidence item. The
// constructor stacks a tinted header, the title and snippet, a warning for degraded items, a row
// of tags with the source link, the capture link, and a type row above the confidence bar. Parts
// that depend on the item are made only when it calls for them, so their pointers otherwise stay
// null. Links reach the opener only through button clicks. Nothing is rebuilt later: a changed
// item needs a new card.
QString cardFieldQt(const std::string &text) { return QString::fromStdString(text); }

// The text goes through mnemonicSafe because Qt reads an ampersand in button text as a shortcut
// marker.
QPushButton *drawerLinkButton(const QString &text, const QColor &color, QWidget *parent) {
  auto *button = new QPushButton(mnemonicSafe(text), parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(monospacedFont(10, QFont::Medium));
  // The disabled colour is the same one passed through withOpacity at 0.45. HexArgb writes the
  // alpha into the style sheet, which the plain colour name would drop.
  button->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;padding:0;}"
                                       "QPushButton:disabled{color:%2;}")
                            .arg(color.name(QColor::HexArgb), withOpacity(color, 0.45).name(QColor::HexArgb)));
  return button;
}

class DrawerCardHeader final : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    // The gradient runs from corner to corner of the current rectangle, so it is made anew at each
    // paint and follows the header's width.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, withOpacity(AppPalette::ocean, 0.24));
    gradient.setColorAt(1, withOpacity(AppPalette::ember, 0.12));
    painter.fillPath(path, gradient);
  }
};

} // namespace

// The fraction and the spoken text both come from the same raw confidence and are fixed here, so
// what is drawn and what is read out cannot drift apart.
DrawerConfidenceBar::DrawerConfidenceBar(double extractionConfidence, const QColor &tint, QWidget *parent)
    : QWidget(parent), fraction_(drawerConfidenceFraction(extractionConfidence)), tint_(tint),
      spoken_(drawerConfidenceSpoken(extractionConfidence)) {
  setAccessibleName(QStringLiteral("Extraction confidence"));
  // The height of 6 goes with the corner radius of 3 in paintEvent: half the height gives fully
  // rounded ends.
  setFixedHeight(6);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DrawerConfidenceBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track(rect());
  painter.setPen(Qt::NoPen);
  painter.setBrush(AppSurface::border);
  painter.drawRoundedRect(track, 3, 3);
  painter.setBrush(tint_);
  // Drawn after the track so that it lies on top. A fraction of 0.25 on a track 200 wide fills 50;
  // the clamp in drawerConfidenceFraction keeps the fill from running past the end.
  painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction_, track.height()), 3, 3);
}

// The item is copied but the opener is held by reference, so the opener must outlive any click on
// the card.
DrawerSourceCard::DrawerSourceCard(const EvidenceItem &item, const LinkOpener &opener, QWidget *parent)
    : QWidget(parent), item_(item), opener_(opener) {
  const bool degraded = item_.isDegraded();
  // One tint serves both the provenance tag and the confidence bar, so they match in colour.
  const QColor provenanceTint = drawerProvenanceTint(item_.provenanceStatus);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(buildHeader());

  auto *body = new QVBoxLayout;
  body->setSpacing(8);
  auto *title = new LineLimitedLabel(cardFieldQt(item_.title), 3, this);
  styleLabel(title, systemFont(16, QFont::DemiBold), AppPalette::ice);
  body->addWidget(title);
  auto *snippet = new LineLimitedLabel(cardFieldQt(evidenceSnippetText(item_)), 6, this);
  styleLabel(snippet, systemFont(12, QFont::Normal), AppPalette::mutedText);
  body->addWidget(snippet);

  // Uses the same test as the header's DEGRADED tag, so tag and disclosure appear together or not
  // at all.
  if (degraded) {
    auto *warning = new QHBoxLayout;
    warning->setSpacing(6);
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 11, AppPalette::danger,
                                 SymbolWeight::regular, devicePixelRatioF()));
    icon->setAccessibleName(QString());
    warning->addWidget(icon, 0, Qt::AlignTop);
    disclosure_ = makeLabel(drawerDisclosure(item_), systemFont(11, QFont::Normal), AppPalette::danger, this);
    // The disclosure can be a free-form message of any length, so it wraps instead of widening the
    // card.
    disclosure_->setWordWrap(true);
    warning->addWidget(disclosure_, 1);
    body->addLayout(warning);
  }

  auto *meta = new QHBoxLayout;
  meta->addWidget(new InsightTag(cardFieldQt(item_.source).toUpper(), AppPalette::ocean, TagStyle::solid, this));
  provenance_ = new InsightTag(cardFieldQt(item_.provenanceStatus).toUpper(), provenanceTint, TagStyle::solid, this);
  meta->addWidget(provenance_);
  meta->addStretch(1);
  // Exactly one of sourceLink_ and invalidSource_ is set, depending on whether webLinkTarget
  // yields a target.
  if (const auto target = webLinkTarget(cardFieldQt(item_.url))) {
    sourceLink_ = drawerLinkButton(QStringLiteral("Open Source"), AppPalette::ember, this);
    sourceLink_->setToolTip(plainToolTip(target->toDisplayString()));
    // The URL is captured by value because target ends with this block, long before a click.
    connect(sourceLink_, &QPushButton::clicked, this, [this, url = *target] { opener_.open(url); });
    meta->addWidget(sourceLink_);
  } else {
    invalidSource_ = makeLabel(QStringLiteral("Invalid Source URL"), monospacedFont(10, QFont::Medium),
                               AppPalette::danger, this);
    // The rejected text is still readable in the tooltip, as it was recorded.
    invalidSource_->setToolTip(plainToolTip(cardFieldQt(item_.url)));
    meta->addWidget(invalidSource_);
  }
  body->addLayout(meta);

  if (!item_.captureArtifactURL.empty()) {
    const QString raw = cardFieldQt(item_.captureArtifactURL);
    captureLink_ = drawerLinkButton(QStringLiteral("Open Capture Artifact"), AppPalette::ocean, this);
    captureLink_->setIcon(QIcon(symbolPixmap(QStringLiteral("doc.viewfinder"), 10, AppPalette::ocean,
                                             SymbolWeight::regular, devicePixelRatioF())));
    // The opener decides whether the artifact may be opened. If not, the button stays in place but
    // disabled, with the raw text as its tooltip, and no click handler is connected.
    if (const auto target = opener_.captureTarget(raw)) {
      connect(captureLink_, &QPushButton::clicked, this, [this, url = *target] { opener_.open(url); });
    } else {
      captureLink_->setEnabled(false);
      captureLink_->setToolTip(plainToolTip(raw));
    }
    body->addWidget(captureLink_, 0, Qt::AlignLeft);
  }

  auto *confidence = new QVBoxLayout;
  confidence->setSpacing(5);
  auto *typeRow = new QHBoxLayout;
  typeRow->setSpacing(8);
  auto *typeIcon = new QLabel(this);
  typeIcon->setPixmap(symbolPixmap(drawerSourceTypeIcon(item_.sourceType), 11, AppPalette::mutedText,
                                   SymbolWeight::regular, devicePixelRatioF()));
  // A pixmap does not carry the name of its symbol, so the name is kept as a property that can be
  // read back.
  typeIcon->setProperty("systemImage", drawerSourceTypeIcon(item_.sourceType));
  typeRow->addWidget(typeIcon);
  type_ = makeLabel(drawerSourceTypeLabel(item_.sourceType), systemFont(11, QFont::Normal), AppPalette::mutedText, this);
  typeRow->addWidget(type_);
  // The time is shown as the recorded string, without parsing or conversion.
  if (!item_.capturedAt.empty()) {
    capturedAt_ = makeLabel(cardFieldQt(item_.capturedAt), monospacedFont(10, QFont::Medium), AppPalette::mutedText, this);
    typeRow->addWidget(capturedAt_);
  }
  typeRow->addStretch(1);
  confidence->addLayout(typeRow);
  bar_ = new DrawerConfidenceBar(item_.extractionConfidence, provenanceTint, this);
  confidence->addWidget(bar_);
  body->addLayout(confidence);
  column->addLayout(body);
  // The drawer's grid gives all built cards of a row one height; this stretch takes up the spare
  // space below a shorter card's content.
  column->addStretch(1);
}

// Runs from the constructor and reads item_, which is already set by then. Besides returning the
// header it fills role_, domain_ and, for a degraded item, degraded_.
QWidget *DrawerSourceCard::buildHeader() {
  auto *header = new DrawerCardHeader(this);
  header->setFixedHeight(110);
  auto *column = new QVBoxLayout(header);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(8);
  auto *badges = new QHBoxLayout;
  badges->setSpacing(6);
  const DrawerRoleBadge badge = drawerRoleBadge(item_.sourceType);
  role_ = new InsightTag(badge.text, badge.tint, TagStyle::solid, header);
  badges->addWidget(role_);
  if (item_.isDegraded()) {
    degraded_ = new InsightTag(QStringLiteral("DEGRADED"), AppPalette::danger, TagStyle::solid, header);
    badges->addWidget(degraded_);
  }
  badges->addStretch(1);
  column->addLayout(badges);
  domain_ = makeLabel(drawerDomainLine(item_), systemFont(18, QFont::DemiBold), AppPalette::ice, header);
  column->addWidget(domain_);
  column->addStretch(1);
  return header;
}

void DrawerSourceCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // Insetting by half a pixel centres the one-pixel outline on whole pixels inside the widget; on
  // the bare edge half of it would be cut off.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  painter.fillPath(path, white(0.06));
  painter.setPen(QPen(white(0.08), 1));
  painter.drawPath(path);
}

} // namespace lv
