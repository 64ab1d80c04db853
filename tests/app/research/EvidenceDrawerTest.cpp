// The evidence drawer's rules and cards, the guarded link opener behind its buttons, and the desk's
// sheet presenting it for the selected recommendation.
#include "tests/app/research/DeskTestRig.hpp"

#include "app/core/LinkOpener.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/research/EvidenceDrawerCard.hpp"
#include "app/research/EvidenceDrawerView.hpp"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv {
namespace {

using namespace lv::testing;

// Records what reaches the desktop, so no test launches anything.
class LinkRecorder : public QObject {
  Q_OBJECT
public:
  // URL handlers are registered for the whole process and find the slot by its name, so the string
  // "record" must match the slot below. While a recorder lives, QDesktopServices::openUrl on these
  // schemes calls it instead of starting a program.
  LinkRecorder() {
    for (const char *scheme : {"http", "https", "file"})
      QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "record");
  }
  // The handlers keep pointing at this object, so they are removed before it dies; otherwise a
  // later test opening a link would reach a destroyed recorder.
  ~LinkRecorder() override {
    for (const char *scheme : {"http", "https", "file"})
      QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
  }
  // Kept in the order of opening, which lets tests check by index as well as by count.
  std::vector<QUrl> opened;
public slots:
  void record(const QUrl &url) { opened.push_back(url); }
};

TEST(EvidenceDrawerRules, RoleTypeAndIconFollowTheLowerCasedSourceType) {
  struct Row {
    std::string type;
    QString badge;
    QColor tint;
    QString label;
    QString icon;
  };
  // Case is ignored but spaces are not trimmed, so " primary" falls through to the supporting
  // defaults. "degraded" has its own label and icon yet shares the default SUPPORTING badge.
  const std::vector<Row> rows = {
      {"primary", "PRIMARY", AppPalette::success, "Primary source", "doc.text.magnifyingglass"},
      {"PrImArY", "PRIMARY", AppPalette::success, "Primary source", "doc.text.magnifyingglass"},
      {"synthesis", "SYNTHESIS", AppPalette::ocean, "Analyst synthesis", "brain.head.profile"},
      {"degraded", "SUPPORTING", AppPalette::ember, "Degraded evidence", "exclamationmark.triangle.fill"},
      {" primary", "SUPPORTING", AppPalette::ember, "Supporting source", "link"},
      {"", "SUPPORTING", AppPalette::ember, "Supporting source", "link"},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(drawerRoleBadge(row.type), (DrawerRoleBadge{row.badge, row.tint})) << row.type;
    EXPECT_EQ(drawerSourceTypeLabel(row.type), row.label) << row.type;
    EXPECT_EQ(drawerSourceTypeIcon(row.type), row.icon) << row.type;
  }
}

TEST(EvidenceDrawerRules, ProvenanceTintIsByEqualityWhileDegradedIsByContainment) {
  // The whole status is compared without regard to case. "DEGRADED" is therefore danger, while
  // "partly degraded" equals no known status and takes the same ocean tint as an empty one.
  const std::vector<std::pair<std::string, QColor>> rows = {
      {"captured", AppPalette::success}, {"Verified", AppPalette::success}, {"DEGRADED", AppPalette::danger},
      {"missing", AppPalette::danger},   {"synthesized", AppPalette::ember}, {"inferred", AppPalette::ocean},
      {"", AppPalette::ocean},           {"partly degraded", AppPalette::ocean}};
  for (const auto &[status, tint] : rows)
    EXPECT_EQ(drawerProvenanceTint(status), tint) << status;

  // One item is given more and more to disclose, showing the precedence: a warning message beats a
  // warning code, which beats the sentence made from the status. Here isDegraded() holds although
  // the tint above treats the same status as neutral.
  EvidenceItem item = deskEvidence("Wire");
  item.provenanceStatus = "partly degraded";
  ASSERT_TRUE(item.isDegraded());
  EXPECT_EQ(drawerDisclosure(item), "Provenance reported as partly degraded.");
  item.warningCode = "stale_capture";
  EXPECT_EQ(drawerDisclosure(item), "stale_capture");
  item.warningMessage = "Capture is a week old";
  EXPECT_EQ(drawerDisclosure(item), "Capture is a week old");
}

TEST(EvidenceDrawerRules, DomainLineConfidenceAndHint) {
  const std::vector<std::pair<std::string, QString>> domains = {
      {"https://www.example.com/a", "example.com"},
      {"https://WWW.Example.com/a", "WWW.Example.com"},
      {"https://news.www.wire.org", "news.wire.org"},
      {"/just/a/path", "Wire"},
      {"", "Wire"}};
  for (const auto &[url, shown] : domains) {
    // The source domain is filled in on purpose: even the rows without a host must show "Wire" and
    // not this value.
    EvidenceItem item = deskEvidence("Wire", url, "ignored.example");
    EXPECT_EQ(drawerDomainLine(item), shown) << url;
  }

  // Values are clamped to 0..1 and NaN counts as 0. The spoken percentage is cut, not rounded:
  // 0.876 gives 87, not 88.
  const std::vector<std::tuple<double, double, QString>> confidences = {
      {0.876, 0.876, "87 percent"}, {1.5, 1.0, "100 percent"}, {-1, 0, "0 percent"},
      {std::numeric_limits<double>::quiet_NaN(), 0, "0 percent"}, {0, 0, "0 percent"}};
  for (const auto &[given, fraction, spoken] : confidences) {
    EXPECT_DOUBLE_EQ(drawerConfidenceFraction(given), fraction) << given;
    EXPECT_EQ(drawerConfidenceSpoken(given), spoken) << given;
  }

  // The hint starts at four sources; three or fewer give an empty string.
  EXPECT_EQ(drawerScrollHint(3), "");
  EXPECT_EQ(drawerScrollHint(4), QString::fromUtf8("4 sources \u2014 scroll for more"));
  // The drawer has no neutral colour: hold and none are tinted danger like sell and short. The
  // cards differ, as recommendationActionTint lets its caller choose the colour for those two.
  for (auto action : {RecommendationAction::hold, RecommendationAction::none, RecommendationAction::sell,
                      RecommendationAction::short_})
    EXPECT_EQ(drawerActionTint(action), AppPalette::danger);
  EXPECT_EQ(drawerActionTint(RecommendationAction::cover), AppPalette::success);
}

TEST(LinkOpener, OnlyWebLinksAndCapturesInsideTheDataFolderReachTheDesktop) {
  LinkRecorder recorder;
  QTemporaryDir data;
  QTemporaryDir outside;
  ASSERT_TRUE(data.isValid() && outside.isValid());
  const QString inside = data.filePath(QStringLiteral("capture.png"));
  const QString secret = outside.filePath(QStringLiteral("secret.txt"));
  for (const QString &path : {inside, secret}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  // The link's own path lies inside the data folder but its target does not, so only a check on
  // the resolved path can refuse it.
  ASSERT_TRUE(QFile::link(secret, data.filePath(QStringLiteral("escape.txt"))));
  // The folder must exist for the "/sub/../../" path below to resolve. That path climbs out of the
  // data folder to its parent, where the other temporary folder also sits, and so names a real
  // file.
  QDir(data.path()).mkdir(QStringLiteral("sub"));
  const LinkOpener opener(data.path());

  for (const char *text : {"http://example.com/a", "https://example.com/b?q=1"}) {
    const auto target = webLinkTarget(QString::fromLatin1(text));
    ASSERT_TRUE(target) << text;
    EXPECT_TRUE(opener.open(*target));
  }
  // Each text is tried at all three entrances: as a web link, as a capture, and handed straight to
  // open(). The last shows that open() checks for itself and does not rely on the caller having
  // used a target function.
  for (const char *text : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,<b>x</b>", "smb://host/share",
                           "relative/page.html", "", "https:///nohost", "ftp://example.com/x"}) {
    EXPECT_FALSE(webLinkTarget(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(opener.captureTarget(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(opener.open(QUrl(QString::fromLatin1(text)))) << text;
  }

  // captureTarget only decides and returns the URL; nothing reaches the recorder until open() is
  // called with it.
  const auto capture = opener.captureTarget(inside);
  ASSERT_TRUE(capture);
  EXPECT_TRUE(opener.open(*capture));
  EXPECT_TRUE(opener.captureTarget(QUrl::fromLocalFile(inside).toString())) << "a file URL inside too";
  EXPECT_FALSE(opener.captureTarget(data.path() + QStringLiteral("/sub/../../") +
                                    QFileInfo(outside.path()).fileName() + QStringLiteral("/secret.txt")));
  EXPECT_FALSE(opener.captureTarget(data.filePath(QStringLiteral("escape.txt")))) << "an outward symlink";
  EXPECT_FALSE(opener.open(QUrl::fromLocalFile(data.filePath(QStringLiteral("escape.txt")))));
  // This sibling's path begins with the same characters as the data folder's, so a plain prefix
  // comparison would take it for a path inside.
  EXPECT_FALSE(opener.captureTarget(data.path() + QStringLiteral("-other/capture.png")));

  // Two web links and one capture were opened, so every refused attempt above left no trace. The
  // capture arrives as its canonical path, which can differ from the given one when the temporary
  // folder is itself reached through a link.
  ASSERT_EQ(recorder.opened.size(), 3u);
  EXPECT_EQ(recorder.opened[0], QUrl("http://example.com/a"));
  EXPECT_EQ(recorder.opened[2], QUrl::fromLocalFile(QFileInfo(inside).canonicalFilePath()));
}

TEST(EvidenceDrawerCard, DisclosesRoleProvenanceWarningsAndGuardsItsLinks) {
  LinkRecorder recorder;
  QTemporaryDir data;
  const LinkOpener opener(data.path());

  // The role comes from the source type and the provenance tint from the status, so this item can
  // be PRIMARY in the success colour and degraded in the danger colour at once.
  EvidenceItem degraded = deskEvidence("Wire", "https://www.wire.org/story");
  degraded.provenanceStatus = "degraded";
  degraded.sourceType = "Primary";
  degraded.extractionConfidence = 0.876;
  // An absolute path outside the opener's folder: the capture button is still made, with the path
  // as its tooltip, but stays disabled.
  degraded.captureArtifactURL = "/etc/passwd";
  degraded.capturedAt = "2026-12-01T10:00:00Z";
  DrawerSourceCard card(degraded, opener);
  EXPECT_EQ(card.roleBadge()->text(), "PRIMARY");
  EXPECT_EQ(card.roleBadge()->tint(), AppPalette::success);
  ASSERT_NE(card.degradedTag(), nullptr);
  EXPECT_EQ(card.provenanceTag()->tint(), AppPalette::danger);
  // With neither a warning message nor a code set, the disclosure falls back to the sentence made
  // from the status.
  EXPECT_EQ(card.disclosure()->text(), "Provenance reported as degraded.");
  EXPECT_EQ(card.domainLine()->text(), "wire.org");
  EXPECT_EQ(card.capturedAtLabel()->text(), "2026-12-01T10:00:00Z");
  EXPECT_EQ(card.confidenceBar()->accessibleName(), "Extraction confidence");
  EXPECT_EQ(card.confidenceBar()->accessibleValue(), "87 percent");
  EXPECT_EQ(card.confidenceBar()->tint(), AppPalette::danger);
  ASSERT_NE(card.captureLink(), nullptr);
  EXPECT_FALSE(card.captureLink()->isEnabled()) << "outside the data folder";
  EXPECT_EQ(card.captureLink()->toolTip(), "/etc/passwd");
  ASSERT_NE(card.sourceLink(), nullptr);
  // A real click runs the whole path from button through opener to the desktop handler, where the
  // recorder catches it.
  QTest::mouseClick(card.sourceLink(), Qt::LeftButton);
  ASSERT_EQ(recorder.opened.size(), 1u);
  EXPECT_EQ(recorder.opened[0], QUrl("https://www.wire.org/story"));

  // The address has a scheme that is no web link, so a label takes the place of the source button
  // and keeps the raw text in its tooltip. It has no host either, so the domain line shows the
  // source name.
  EvidenceItem odd = deskEvidence("Desk note", "javascript:alert(1)");
  odd.sourceType = "";
  odd.provenanceStatus = "inferred";
  DrawerSourceCard plain(odd, opener);
  EXPECT_EQ(plain.degradedTag(), nullptr);
  EXPECT_EQ(plain.disclosure(), nullptr);
  EXPECT_EQ(plain.sourceLink(), nullptr);
  ASSERT_NE(plain.invalidSource(), nullptr);
  EXPECT_EQ(plain.invalidSource()->text(), "Invalid Source URL");
  EXPECT_EQ(plain.invalidSource()->toolTip(), "javascript:alert(1)");
  EXPECT_EQ(plain.domainLine()->text(), "Desk note");
  EXPECT_EQ(plain.captureLink(), nullptr);
  EXPECT_EQ(plain.capturedAtLabel(), nullptr);
  EXPECT_EQ(plain.typeLabel()->text(), "Supporting source");
  // Still the single click from the first card: building the second one opened nothing.
  EXPECT_EQ(recorder.opened.size(), 1u);
}

// Returns a marker text when the metric is absent, so a wrong object name shows up as a failed
// comparison and not as a crash on null.
QString drawerMetric(const EvidenceDrawerView &drawer, const char *name) {
  auto *metric = drawer.findChild<LabeledMetric *>(QLatin1String(name));
  return metric ? metric->valueText()->text() : QStringLiteral("<missing>");
}

TEST(EvidenceDrawerView, HeroMetricsBannerAndCardsBuiltOnlyInView) {
  Recommendation empty = deskRecommendation("AAPL", 72);
  empty.action = RecommendationAction::hold;
  // A price that is not finite is shown as a dash.
  empty.currentPrice = std::numeric_limits<double>::infinity();
  // Without evidence the drawer shows its "no evidence" part and leaves the scroll hint out
  // altogether, rather than showing an empty label.
  EvidenceDrawerView bare(empty);
  bare.resize(860, 620);
  bare.show();
  drainEvents();
  EXPECT_EQ(drawerMetric(bare, "drawer_confidence"), "72%");
  EXPECT_EQ(drawerMetric(bare, "drawer_price"), QString::fromUtf8("\u2014"));
  EXPECT_EQ(drawerMetric(bare, "drawer_sources"), "0");
  EXPECT_EQ(bare.findChild<QLabel *>("drawer_scroll_hint"), nullptr);
  EXPECT_NE(bare.findChild<QWidget *>("drawer_no_evidence"), nullptr);
  EXPECT_EQ(bare.findChild<InsightTag *>("drawer_action")->tint(), AppPalette::danger);

  // Sixty sources are far more than a drawer 620 pixels tall can show, which makes the difference
  // between listed and built cards visible.
  std::vector<EvidenceItem> items;
  for (int i = 0; i < 60; ++i)
    items.push_back(deskEvidence("Wire " + std::to_string(i), "https://example.com/" + std::to_string(i)));
  EvidenceDrawerView many(deskRecommendation("MSFT", 60, items));
  many.resize(860, 620);
  many.show();
  drainEvents();
  EXPECT_EQ(many.findChild<QLabel *>("drawer_scroll_hint")->text(),
            QString::fromUtf8("60 sources \u2014 scroll for more"));
  // Cards are made only after the events have run, so the count is read after draining. The last
  // row still has no card.
  const std::size_t first = many.builtCardCount();
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, 20u) << "only the cards in view are made";
  EXPECT_EQ(many.card(59), nullptr);
  for (int round = 0; round < 3; ++round) { // built rows may grow past their estimate
    many.scrollArea()->verticalScrollBar()->setValue(many.scrollArea()->verticalScrollBar()->maximum());
    drainEvents();
  }
  EXPECT_NE(many.card(59), nullptr);
  // Jumping to the end skips the rows between, and those stay unbuilt: reaching card 59 must not
  // build all sixty.
  EXPECT_LT(many.builtCardCount(), 60u);
}

TEST(EvidenceDrawerView, TheDeskSheetHoldsTheDrawerOfTheSelectedRecommendation) {
  DeskRig rig;
  rig.research().recommendations.set({deskRecommendation("AAPL"), deskRecommendation("MSFT")});
  // The evidence button belongs to a card, and the feed makes cards only in view, so the button
  // cannot be found before the feed is revealed.
  rig.revealFeed();
  auto *evidence = rig.named<QWidget>("view_evidence_MSFT");
  ASSERT_NE(evidence, nullptr);
  QTest::mouseClick(evidence, Qt::LeftButton);
  rig.settle();
  auto *drawer = rig.desk->evidenceSheet()->findChild<EvidenceDrawerView *>();
  ASSERT_NE(drawer, nullptr);
  EXPECT_EQ(drawer->recommendation().ticker, "MSFT");
  // Closes the sheet, so that the next click presents it afresh for another recommendation.
  rig.desk->evidenceSheet()->reject();
  rig.settle();

  QTest::mouseClick(rig.named<QWidget>("view_evidence_AAPL"), Qt::LeftButton);
  rig.settle();
  const auto drawers = rig.desk->evidenceSheet()->findChildren<EvidenceDrawerView *>();
  // Counting the drawers shows that the MSFT one is gone. Looking only for the first could find a
  // leftover and hide a second one.
  ASSERT_EQ(drawers.size(), 1);
  EXPECT_EQ(drawers.front()->recommendation().ticker, "AAPL");
}

} // namespace
} // namespace lv

#include "EvidenceDrawerTest.moc"
