// The gallery's sections, one builder per family of kit components.
#include "app/gallery/GallerySections.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/AsyncActionButton.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/DataBar.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/DisclaimerStrip.hpp"
#include "app/kit/EmptyStateView.hpp"
#include "app/kit/FlatRow.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/LastUpdatedLabel.hpp"
#include "app/kit/MetricTooltip.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumEditor.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/PulsingDot.hpp"
#include "app/kit/SettingsPillButton.hpp"
#include "app/kit/SlidingTabBar.hpp"
#include "app/kit/SparklineView.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/StatusRail.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/kit/ToggleTile.hpp"
#include "app/kit/TokenCloud.hpp"

#include "app/charts/CandlestickChartView.hpp"
#include "app/charts/ChartPlaceholderCards.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace lv::gallery {

namespace {

// Bridges the UTF-8 std::string results of the Fmt functions to the QString the widgets take.
QString text(const std::string &utf8) { return QString::fromStdString(utf8); }

// Wrapping lets long explanatory text grow downwards instead of forcing its panel, and with it the
// whole gallery, to the width of one line.
QLabel *note(const QString &words) {
  QLabel *label = makeLabel(words, AppType::caption(), AppPalette::mutedText);
  label->setWordWrap(true);
  return label;
}

// The upper-casing changes the label's actual text, not just its look, so a search for a caption
// by its text must use capitals.
QLabel *caption(const QString &words) {
  return makeLabel(words.toUpper(), tracked(AppType::sectionLabel(), 1), withOpacity(AppPalette::mutedText, 0.8));
}

// A titled glass panel holding the section's rows.
QWidget *section(const QString &title, const QString &subtitle, QVBoxLayout *&body) {
  // Hands back two things: the finished panel as the result, and through `body` the layout inside
  // it, where the caller goes on adding rows. The title is already the first item, so rows land
  // beneath it. The layout belongs to the content widget; callers use the pointer while building
  // and must not delete it.
  auto *content = new QWidget;
  body = new QVBoxLayout(content);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(14);
  body->addWidget(new StageSectionTitle(title, subtitle));
  return glassPanel(content);
}

// A small rounded colour chip with its token name.
class Swatch : public QWidget {
public:
  // The fixed 96 by 58 size matches the numbers in paintEvent: the chip takes the top 34, the name
  // starts at 38 after a gap of 4 and is 18 high, ending at 56. Change one and the others need to
  // follow.
  Swatch(const QString &name, const QColor &color) : name_(name), color_(color) { setFixedSize(96, 58); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SurfaceLook chip;
    chip.cornerRadius = 8;
    chip.fill = color_;
    chip.stroke = AppSurface::border;
    paintSurface(painter, QRectF(0, 0, width(), 34), chip);
    painter.setFont(AppType::caption());
    painter.setPen(AppPalette::mutedText);
    painter.drawText(QRectF(0, 38, width(), 18), Qt::AlignLeft | Qt::AlignVCenter, name_);
  }

private:
  QString name_;
  QColor color_;
};

// With `stretch` on, the spare width gathers after the last item and the items stay together at
// the left. With it off, the row adds no elastic space of its own. The layout gives each item the
// row as its parent, so a widget created inline in the list needs no other owner.
QWidget *hbox(std::initializer_list<QWidget *> items, int spacing = 12, bool stretch = true) {
  auto *row = new QWidget;
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget *item : items)
    layout->addWidget(item);
  if (stretch)
    layout->addStretch(1);
  return row;
}

// Returns the widget it was given, so a name can be set in the middle of an addWidget call without
// a local variable. The result is a plain QWidget pointer; code that still needs the concrete type
// names the widget itself instead.
QWidget *named(QWidget *widget, const QString &identifier) {
  widget->setObjectName(identifier);
  return widget;
}

} // namespace

QWidget *tokensSection() {
  QVBoxLayout *body = nullptr;
  // The pattern shared by the builders below: `body` starts null, section() fills it in, and rows
  // are added to it after the panel already exists. Nothing may use `body` before that call.
  QWidget *panel = section(QStringLiteral("Design tokens"), QStringLiteral("Palette, surfaces and type"), body);
  auto *grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  const std::pair<const char *, QColor> palette[] = {
      {"deep", AppPalette::deep},         {"carbon", AppPalette::carbon},   {"steel", AppPalette::steel},
      {"ocean", AppPalette::ocean},       {"ember", AppPalette::ember},     {"ice", AppPalette::ice},
      {"mutedText", AppPalette::mutedText}, {"success", AppPalette::success}, {"danger", AppPalette::danger},
      {"warning", AppPalette::warning},   {"accent", AppPalette::accent},
  };
  int index = 0;
  for (const auto &[name, color] : palette) {
    // Six swatches to a row: division gives the row and the remainder the column. Entry 7,
    // "success", lands in row 1, column 1.
    grid->addWidget(new Swatch(QString::fromLatin1(name), color), index / 6, index % 6);
    ++index;
  }
  const std::pair<const char *, QColor> surfaces[] = {{"s1", AppSurface::s1},
                                                     {"s2", AppSurface::s2},
                                                     {"s3", AppSurface::s3},
                                                     {"border", AppSurface::border},
                                                     {"borderStrong", AppSurface::borderStrong}};
  // The eleven palette colours use cells 0 to 10, so starting at 12 leaves cell 11 empty and opens
  // the surfaces on a row of their own: 12 / 6 is row 2, column 0. A palette of more than twelve
  // colours would run into these cells, and this start would have to move to the next multiple of
  // six.
  index = 12;
  for (const auto &[name, color] : surfaces) {
    grid->addWidget(new Swatch(QString::fromLatin1(name), color), index / 6, index % 6);
    ++index;
  }
  body->addLayout(grid);
  auto *types = new QVBoxLayout;
  types->setSpacing(6);
  types->addWidget(makeLabel(QStringLiteral("SECTION LABEL · 11 SEMIBOLD"), tracked(AppType::sectionLabel(), 1),
                             AppPalette::mutedText));
  types->addWidget(makeLabel(QStringLiteral("Caption · 12 regular"), AppType::caption(), AppPalette::ice));
  types->addWidget(makeLabel(QStringLiteral("Data value · 13 medium monospaced · 1,234.56"), AppType::dataValue(),
                             AppPalette::ice));
  body->addLayout(types);
  return panel;
}

QWidget *primitivesSection() {
  QVBoxLayout *body = nullptr;
  QWidget *panel = section(QStringLiteral("Primitives"), QStringLiteral("Titles, metrics, empty states, rows"), body);

  body->addWidget(caption(QStringLiteral("Labeled metrics (regular, compact, with tooltip)")));
  auto *metrics = new QHBoxLayout;
  metrics->setSpacing(12);
  // The number formats name their locale outright instead of leaving it to the machine, so the
  // figures read alike wherever the gallery is run.
  metrics->addWidget(named(new LabeledMetric(QStringLiteral("Equity"), text(Fmt::currency(104250.5, 2, "en_US"))),
                           QStringLiteral("gallery_metric_equity")));
  metrics->addWidget(named(new LabeledMetric(QStringLiteral("Cash"), text(Fmt::currency(1200, 2, "en_US")), true),
                           QStringLiteral("gallery_metric_cash")));
  // The name sits on the metric inside, not on the tooltip wrapper around it, so a lookup of
  // "gallery_metric_return" finds the LabeledMetric.
  metrics->addWidget(new MetricTooltip(
      QStringLiteral("Change since the first candle of the range."),
      named(new LabeledMetric(QStringLiteral("Return"), text(Fmt::signedPercent(12.34, 1, "en_US")), true),
            QStringLiteral("gallery_metric_return"))));
  body->addLayout(metrics);

  body->addWidget(caption(QStringLiteral("Empty states")));
  auto *empties = new QHBoxLayout;
  empties->setSpacing(12);
  // Kept in a local because its button must be named after construction. The callback is empty:
  // the button can be pressed but does nothing. The second empty state is given no action title,
  // so its button is not asked for.
  auto *emptySymbol = new EmptyStateView(QStringLiteral("tray"), QStringLiteral("No watchlists yet"),
                                         QStringLiteral("Group the instruments you follow; the active list feeds charts, "
                                                        "research and alerts."),
                                         std::nullopt, QStringLiteral("Create a list"), [] {});
  emptySymbol->actionButton()->setObjectName(QStringLiteral("gallery_empty_action"));
  empties->addWidget(insetTablePanel(emptySymbol));
  empties->addWidget(insetTablePanel(new EmptyStateView(QStringLiteral("tray"), QStringLiteral("Nothing configured"),
                                                        QStringLiteral("An illustration stands in for the symbol."),
                                                        QStringLiteral("hero-settings"))));
  body->addLayout(empties);

  body->addWidget(caption(QStringLiteral("Disclaimer strip")));
  body->addWidget(new DisclaimerStrip);

  body->addWidget(caption(QStringLiteral("Flat rows (selected, hovered, plain)")));
  // The rows get a container of their own with zero spacing so that they touch as in a real list.
  // Added straight to `body` they would stand 14 apart like the section's other items.
  auto *rows = new QWidget;
  auto *rowStack = new QVBoxLayout(rows);
  rowStack->setContentsMargins(0, 0, 0, 0);
  rowStack->setSpacing(0);
  const char *series[][3] = {{"FEDFUNDS", "Federal funds rate", "4.33%"},
                             {"CPIAUCSL", "Consumer prices", "+2.9%"},
                             {"UNRATE", "Unemployment rate", "4.1%"}};
  int index = 0;
  for (const auto &entry : series) {
    // The stretch is off so that the two labels bring no elastic space into the row from this box.
    auto *leading = hbox({makeLabel(QString::fromLatin1(entry[0]), AppType::dataValue(), AppPalette::ice),
                          makeLabel(QString::fromLatin1(entry[1]), AppType::caption(), AppPalette::mutedText)},
                         12, false);
    // Only the first entry is selected, as `index == 0` holds for it alone. The index also makes
    // the names, "gallery_flat_row_0" to "gallery_flat_row_2", so reordering the table changes
    // which series a name refers to.
    auto *row = new FlatRow(leading, makeLabel(QString::fromLatin1(entry[2]), AppType::dataValue(), AppPalette::success),
                            index == 0, [] {});
    row->setObjectName(QStringLiteral("gallery_flat_row_%1").arg(index));
    rowStack->addWidget(row);
    ++index;
  }
  body->addWidget(rows);
  return panel;
}

QWidget *surfacesSection() {
  QVBoxLayout *body = nullptr;
  QWidget *panel = section(QStringLiteral("Surfaces"), QStringLiteral("Panels follow the density"), body);
  // Builds a new widget on every call because a widget can have only one parent: each of the four
  // panels below needs content of its own.
  auto inner = [](const QString &name, const QString &detail) {
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(makeLabel(name, systemFont(13, QFont::DemiBold), AppPalette::ice));
    stack->addWidget(note(detail));
    return content;
  };
  auto *hero = new QWidget;
  auto *heroStack = new QVBoxLayout(hero);
  heroStack->setContentsMargins(0, 0, 0, 0);
  heroStack->setSpacing(6);
  heroStack->addWidget(new StageSectionTitle(QStringLiteral("Hero surface"), QStringLiteral("Settings")));
  heroStack->addWidget(note(QStringLiteral("Header block with the illustration behind it at 0.16.")));
  heroStack->addSpacing(18);
  body->addWidget(heroSurface(hero, QStringLiteral("hero-settings")));

  auto *grid = new QGridLayout;
  grid->setSpacing(16);
  // The two figures in these texts are a pair in which the second is 0.78 of the first: 24 gives
  // 18.72, 16 gives 12.48 and 12 gives 9.36. They are plain literals, not read from the panels, so
  // a change of panel padding has to be repeated here by hand.
  grid->addWidget(glassPanel(inner(QStringLiteral("Glass panel"), QStringLiteral("Padding 24 · 18.72"))), 0, 0);
  grid->addWidget(glassPanelElevated(inner(QStringLiteral("Elevated panel"), QStringLiteral("Padding 24 · 18.72"))), 0, 1);
  grid->addWidget(dataPanel(inner(QStringLiteral("Data panel"), QStringLiteral("Padding 16 · 12.48"))), 1, 0);
  grid->addWidget(insetTablePanel(inner(QStringLiteral("Inset table"), QStringLiteral("Padding 12 · 9.36"))), 1, 1);
  body->addLayout(grid);
  return panel;
}

QWidget *statusSection() {
  QVBoxLayout *body = nullptr;
  QWidget *panel = section(QStringLiteral("Status"), QStringLiteral("Rail, banners and settings pills"), body);
  body->addWidget(caption(QStringLiteral("Status rail")));
  // Collected first and then moved into the rail as a whole; the vector must not be read after
  // that.
  std::vector<StatusRail::Item> items;
  items.emplace_back(QStringLiteral("Provider"), QStringLiteral("Reachable"), AppPalette::success);
  items.emplace_back(QStringLiteral("Quotes"), QStringLiteral("20 s polling"), AppPalette::ice);
  items.emplace_back(QStringLiteral("Last run"), QStringLiteral("2025-01-31 14:30 GMT · AAPL, MSFT, NVDA, AMZN"),
                     AppPalette::ocean);
  items.emplace_back(QStringLiteral("Alerts"), QStringLiteral("2 triggered"), AppPalette::warning);
  body->addWidget(dataPanel(new StatusRail(std::move(items))));

  body->addWidget(caption(QStringLiteral("Banners")));
  // The banners here show fixed sample text. Nothing is probed or measured, so their wording says
  // nothing about the real state of the market provider.
  body->addWidget(new DegradedBanner(QStringLiteral("Not yet checked"),
                                     QStringLiteral("Market access is probed when the workspace starts."),
                                     DiagnosticSeverity::info));
  body->addWidget(new DegradedBanner(QStringLiteral("Market provider reachable"),
                                     QStringLiteral("Native workspace ready · market provider reachable"),
                                     DiagnosticSeverity::success));
  // Has an action title and a callback, unlike the two banners above, so there is a button to
  // name. Pressing it calls an empty function.
  auto *warning = new DegradedBanner(
      QStringLiteral("Quotes are delayed"),
      QStringLiteral("The provider answered slowly three times in a row. Prices on screen may lag the market by up to "
                     "a few minutes; a refresh asks again now."),
      DiagnosticSeverity::warning, QStringLiteral("Refresh"), [] {});
  warning->actionButton()->setObjectName(QStringLiteral("gallery_banner_refresh"));
  body->addWidget(warning);
  body->addWidget(new DangerBanner(QStringLiteral("Native market access unavailable"),
                                   QStringLiteral("The chart API did not answer: the request timed out.")));

  body->addWidget(caption(QStringLiteral("Settings pills")));
  auto *pills = new QHBoxLayout;
  pills->setSpacing(8);
  for (const char *name : {"Backend", "Security", "Realtime", "Routing", "Local model", "Strategy"}) {
    auto *pill = new SettingsPillButton(QString::fromLatin1(name));
    // The name is derived from the visible title: "Local model" becomes
    // "gallery_pill_local_model". Rewording a pill therefore renames it too, and any lookup by the
    // old name stops finding it.
    pill->setObjectName(QStringLiteral("gallery_pill_%1").arg(QString::fromLatin1(name).toLower().replace(' ', '_')));
    pills->addWidget(pill);
  }
  pills->addStretch(1);
  body->addLayout(pills);
  return panel;
}

QWidget *buttonsSection() {
  QVBoxLayout *body = nullptr;
  QWidget *panel = section(QStringLiteral("Buttons"), QStringLiteral("Primary and ghost"), body);
  // The buttons in this section get no click handler here, so a press shows only the button's own
  // response. Each is created without a parent and gets one when hbox puts it in its row.
  auto *run = new PremiumButton(QStringLiteral("Run research"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean});
  run->setSymbol(QStringLiteral("play.fill"));
  run->setObjectName(QStringLiteral("gallery_run_research"));
  auto *save = new PremiumButton(QStringLiteral("Save preset"), PremiumButtonStyle{AppPalette::success, AppPalette::ocean});
  save->setObjectName(QStringLiteral("gallery_save_preset"));
  auto *remove = new PremiumButton(QStringLiteral("Delete list"), PremiumButtonStyle{AppPalette::danger, AppPalette::ember});
  remove->setObjectName(QStringLiteral("gallery_delete_list"));
  auto *caution = new PremiumButton(QStringLiteral("Acknowledge"), PremiumButtonStyle{AppPalette::ember, AppPalette::warning});
  caution->setObjectName(QStringLiteral("gallery_acknowledge"));
  body->addWidget(caption(QStringLiteral("Primary (tinted)")));
  body->addWidget(hbox({run, save, remove, caution}));
  auto *refresh = new PremiumButton(QStringLiteral("Refresh"), PremiumGhostButtonStyle{});
  refresh->setSymbol(QStringLiteral("arrow.clockwise"));
  refresh->setObjectName(QStringLiteral("gallery_refresh"));
  auto *cancel = new PremiumButton(QStringLiteral("Cancel"), PremiumGhostButtonStyle{});
  cancel->setObjectName(QStringLiteral("gallery_cancel"));
  // Built exactly like the other ghost buttons; only its object name sets it apart. Whatever is to
  // show it as hovered has to find it by that name, so the name must stay in step with such code.
  auto *hovered = new PremiumButton(QStringLiteral("Hovered"), PremiumGhostButtonStyle{});
  hovered->setObjectName(QStringLiteral("gallery_hovered_ghost"));
  auto *disabled = new PremiumButton(QStringLiteral("Disabled looks the same"), PremiumGhostButtonStyle{});
  disabled->setObjectName(QStringLiteral("gallery_disabled_ghost"));
  // Disabled for real, so it takes no clicks, although by its own title its look does not change.
  disabled->setEnabled(false);
  body->addWidget(caption(QStringLiteral("Ghost")));
  body->addWidget(hbox({refresh, cancel, hovered, disabled}));
  return panel;
}

QWidget *fieldsSection() {
  QVBoxLayout *body = nullptr;
  QWidget *panel = section(QStringLiteral("Fields"), QStringLiteral("Captions, wells and hints"), body);
  auto *grid = new QGridLayout;
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(16);
  auto *search = new PremiumTextField(QStringLiteral("Ticker"), QStringLiteral("AAPL"), QString(),
                                      QStringLiteral("magnifyingglass"), QStringLiteral("Trimmed and upper-cased."));
  search->setObjectName(QStringLiteral("gallery_ticker_field"));
  auto *plain = new PremiumTextField(QStringLiteral("Watchlist name"), QStringLiteral("AI leaders"),
                                     QStringLiteral("Semiconductors"));
  plain->setObjectName(QStringLiteral("gallery_watchlist_name"));
  auto *secret = new PremiumSecureField(QStringLiteral("OpenAI API key"), QStringLiteral("sk-…"),
                                        QStringLiteral("not-a-real-key"), QStringLiteral("key.fill"),
                                        QStringLiteral("Stored in the keyring, never in a file."));
  secret->setObjectName(QStringLiteral("gallery_openai_key"));
  auto *tickers = new PremiumTextField(QStringLiteral("Benchmark"), QStringLiteral("SPY"));
  tickers->setObjectName(QStringLiteral("gallery_benchmark"));
  // Top alignment keeps the wells of a row level when their heights differ. The ticker field has a
  // hint and the watchlist field beside it has none; without the flag each field would be given
  // the whole height of its cell.
  grid->addWidget(search, 0, 0, Qt::AlignTop);
  grid->addWidget(plain, 0, 1, Qt::AlignTop);
  grid->addWidget(secret, 1, 0, Qt::AlignTop);
  grid->addWidget(tickers, 1, 1, Qt::AlignTop);
  body->addLayout(grid);
  // The sample holds three rules divided by line feeds, matching the hint's one rule per line. No
  // handler is connected here, so editing the text starts nothing in this section.
  auto *editor = new PremiumEditor(QStringLiteral("Strategy script"),
                                   QStringLiteral("One rule per line; validated half a second after an edit."),
                                   QStringLiteral("buy when rsi(14) < 30\nsell when rsi(14) > 70\nallocate 25% each"), 96);
  editor->setObjectName(QStringLiteral("gallery_strategy_script"));
  body->addWidget(editor);
  return panel;
}

namespace {

// A sparkline with its caption above it.
QWidget *labelledSparkline(const QString &label, SparklineData data, const QString &identifier) {
  // The identifier goes on the sparkline and not on the box around it, so a lookup returns the
  // view without its caption. The data arrives by value and is moved into the view, which leaves a
  // caller's own vector, such as `prices`, usable afterwards.
  auto *box = new QWidget;
  auto *stack = new QVBoxLayout(box);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(4);
  stack->addWidget(caption(label));
  stack->addWidget(named(new SparklineView(std::move(data)), identifier));
  return box;
}

} // namespace

QWidget *sparklineSection() {
  QVBoxLayout *body = nullptr;
  QWidget *panel = section(QStringLiteral("Sparklines"), QStringLiteral("Trend lines without axes"), body);
  // Used twice, for the first sparkline and for the spoken label under the grid, so the sentence
  // describes a line that can be seen. Its lowest value, 182.1, is the first and its highest,
  // 195.1, is the last, so here the latest point is also an extreme.
  const std::vector<double> prices{182.1, 184.6, 183.2, 186.9, 185.4, 189.8, 191.2, 188.7, 192.5, 195.1};
  auto *grid = new QGridLayout;
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(12);
  grid->addWidget(labelledSparkline(QStringLiteral("Area, extremes and latest"),
                                    {prices, AppPalette::ocean, true, true, true, std::nullopt, 80},
                                    QStringLiteral("gallery_sparkline_card")),
                  0, 0);
  // The contrast to the card beside it: of the three flags only the last is on, which by the
  // caption is the latest point. The 4.2 takes the place of the nullopt used elsewhere and is the
  // baseline.
  grid->addWidget(labelledSparkline(QStringLiteral("Macro row: latest only, dashed baseline"),
                                    {{4.1, 4.3, 4.2, 4.6, 4.4, 4.0, 3.9}, AppPalette::ember, false, false, true, 4.2, 80},
                                    QStringLiteral("gallery_sparkline_macro")),
                  0, 1);
  // The third of eight values is NaN, standing for a missing reading. It is the case to look at
  // after changing how a sparkline finds its minimum and maximum, since comparisons with NaN are
  // false.
  grid->addWidget(labelledSparkline(QStringLiteral("Falling, with a missing value left out"),
                                    {{120, 117, std::numeric_limits<double>::quiet_NaN(), 109, 104, 98, 101, 90},
                                     AppPalette::danger, true, true, true, std::nullopt, 80},
                                    QStringLiteral("gallery_sparkline_falling")),
                  1, 0);
  // Two edge cases in one. Four equal values have a range of 5 - 5 = 0, so there is no height to
  // scale by. The closing 2000, where the others pass 80, makes the view count as too narrow for
  // dots although the flags ask for them.
  grid->addWidget(labelledSparkline(QStringLiteral("Flat series, too narrow for dots"),
                                    {{5, 5, 5, 5}, AppPalette::success, true, true, true, std::nullopt, 2000},
                                    QStringLiteral("gallery_sparkline_flat")),
                  1, 1);
  body->addLayout(grid);
  auto *spoken = note(sparklineAccessibilityLabel(prices));
  spoken->setObjectName(QStringLiteral("gallery_sparkline_label"));
  body->addWidget(spoken);
  return panel;
}

QWidget *choicesSection() {
  QVBoxLayout *body = nullptr;
  QWidget *panel = section(QStringLiteral("Choices and labels"), QStringLiteral("Chips, tags, toggles, tokens"), body);

  body->addWidget(caption(QStringLiteral("Option chips (the caller keeps one selected)")));
  auto *chipRow = new QWidget;
  auto *chipLayout = new QHBoxLayout(chipRow);
  chipLayout->setContentsMargins(0, 0, 0, 0);
  chipLayout->setSpacing(10);
  // Shared because the click handlers run long after this function has returned. Each handler
  // holds a copy of the pointer, so the list lives until the last chip's connection is gone;
  // capturing a local vector by reference would leave them with a dangling one.
  auto chips = std::make_shared<std::vector<OptionChip *>>();
  const std::pair<const char *, const char *> runtimes[] = {
      {"On-device", "Local model, no key needed"},
      {"Cloud", "Chat completions with your own key; answers in about thirty seconds or less"},
      {"Replay", ""},
  };
  for (const auto &[title, subtitle] : runtimes) {
    // The list is still empty for the first chip only, so that one starts selected. The chip is
    // named before it is appended, which makes the names run from "gallery_chip_0" to
    // "gallery_chip_2".
    auto *chip = new OptionChip(QString::fromUtf8(title), QString::fromUtf8(subtitle), chips->empty(), AppPalette::ocean);
    chip->setObjectName(QStringLiteral("gallery_chip_%1").arg(chips->size()));
    chips->push_back(chip);
    // Equal stretch factors divide the width evenly between the chips, and top alignment keeps
    // their titles level when one subtitle needs more lines than another.
    chipLayout->addWidget(chip, 1, Qt::AlignTop);
  }
  for (OptionChip *chip : *chips)
    QObject::connect(chip, &QAbstractButton::clicked, chip, [chips, chip] {
      // Every chip is set on every click, which keeps exactly one selected: a click on chip 1 sets
      // 0 to false, 1 to true and 2 to false. Clicking the selected chip again leaves it selected,
      // so the choice can never become empty.
      for (OptionChip *other : *chips)
        other->setSelected(other == chip);
    });
  body->addWidget(chipRow);

  body->addWidget(caption(QStringLiteral("Insight tags (solid, outline, symbol, spoken label)")));
  // Shows one text and speaks another: "+4.2%" on screen, "up 4.2 percent" for assistive
  // technology. It is made ahead of the row only so that it can be named; its place there is
  // third.
  auto *tags = new InsightTag(QStringLiteral("+4.2%"), AppPalette::success, QStringLiteral("up 4.2 percent"),
                              TagStyle::solid, QStringLiteral("chart.line.uptrend.xyaxis"));
  tags->setObjectName(QStringLiteral("gallery_tag_change"));
  body->addWidget(hbox({new InsightTag(QStringLiteral("12 LISTS"), AppPalette::ocean),
                        new InsightTag(QStringLiteral("NEW BASKET"), AppPalette::ember, TagStyle::outline), tags,
                        new InsightTag(QStringLiteral("STALE"), AppPalette::warning, TagStyle::outline)},
                       8));

  body->addWidget(caption(QStringLiteral("Toggle tiles")));
  auto *tiles = new QGridLayout;
  tiles->setSpacing(10);
  auto *realtime = new ToggleTile(QStringLiteral("Realtime quotes"),
                                  QStringLiteral("Poll every 20 seconds while a chart is open."), true, AppPalette::ocean);
  realtime->setObjectName(QStringLiteral("gallery_toggle_realtime"));
  // Starts switched off, beside a tile that starts on, so both states are visible. Its object name
  // speaks of hovering, not of alerts, so look for it under that name.
  auto *alerts = new ToggleTile(QStringLiteral("Alert notifications"),
                                QStringLiteral("Raise a desktop notification when a rule triggers."), false,
                                AppPalette::success);
  alerts->setObjectName(QStringLiteral("gallery_toggle_hovered"));
  tiles->addWidget(realtime, 0, 0);
  tiles->addWidget(alerts, 0, 1);
  body->addLayout(tiles);

  body->addWidget(caption(QStringLiteral("Token cloud (adaptive columns of at least 84)")));
  // The column count is not fixed but follows the width available, with no column narrower than
  // 84. Nine tokens therefore wrap into a different number of rows as the window is resized.
  auto *cloud = new TokenCloud({"AAPL", "MSFT", "NVDA", "AMZN", "GOOGL", "META", "BTC-USD", "ETH-USD", "TSLA"},
                               AppPalette::ocean, {GridColumn::adaptive(84)});
  cloud->setObjectName(QStringLiteral("gallery_token_cloud"));
  body->addWidget(cloud);
  return panel;
}

QWidget *panelsSection() {
  QVBoxLayout *body = nullptr;
  QWidget *panel = section(QStringLiteral("Panels and gauges"), QStringLiteral("Collapsible, status, data bars"), body);

  // The bars are completed before the panel that shows them, because CollapsiblePanel takes its
  // content in the constructor.
  auto *bars = new QWidget;
  auto *barStack = new QVBoxLayout(bars);
  barStack->setContentsMargins(0, 0, 0, 0);
  barStack->setSpacing(12);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The ratios cover more than the normal 0 to 1: 1.5 lies above a full bar, -0.2 below an empty
  // one, and NaN has no length at all. They are passed on as they are, so DataBar has to cope with
  // each of them.
  const std::tuple<const char *, double, QColor> allocations[] = {
      {"Technology", 0.456, AppPalette::ocean},
      {"Cash", 0.12, AppPalette::success},
      {"Over the limit", 1.5, AppPalette::danger},
      {"Short of nothing", -0.2, AppPalette::warning},
      {"Not measured", nan, AppPalette::mutedText},
  };
  int index = 0;
  for (const auto &[label, ratio, tint] : allocations) {
    // NaN is kept away from the number formatter and shown as a dash in the muted colour. An
    // infinite ratio would take the same path, as isfinite is false for it too.
    const QString value = std::isfinite(ratio) ? text(Fmt::percent(ratio, 1, "en_US")) : QStringLiteral("—");
    auto *bar = new DataBar(QString::fromUtf8(label), value, ratio, tint, std::isfinite(ratio) ? AppPalette::ice
                                                                                                 : AppPalette::mutedText);
    // The increment is part of building the name, so the five bars are "gallery_data_bar_0" to
    // "gallery_data_bar_4" in table order.
    bar->setObjectName(QStringLiteral("gallery_data_bar_%1").arg(index++));
    barStack->addWidget(bar);
  }
  // The "5 sleeves" is fixed text that happens to match the five rows of the table; adding or
  // removing a row means changing it as well.
  auto *open = new CollapsiblePanel(QStringLiteral("Allocation"), QStringLiteral("5 sleeves"), true, bars);
  open->setObjectName(QStringLiteral("gallery_collapsible_open"));
  body->addWidget(open);
  // The closed counterpart. Its note is passed in although it does not show at first, so opening
  // the panel needs nothing more from this function.
  auto *closed = new CollapsiblePanel(QStringLiteral("Diagnostics"), QStringLiteral("Click to open"), false,
                                      note(QStringLiteral("Hidden content: absent from the layout while collapsed.")));
  closed->setObjectName(QStringLiteral("gallery_collapsible_closed"));
  body->addWidget(closed);

  body->addWidget(caption(QStringLiteral("Status banners")));
  body->addWidget(new PremiumStatusBanner(QStringLiteral("Normalized output"),
                                          QStringLiteral("score = rsi(14) < 30 ? 1 : 0"), AppPalette::success));
  // Longer on purpose than the banner above: by its own wording, what goes past two lines is cut,
  // so this is where the cut can be seen.
  body->addWidget(new PremiumStatusBanner(
      QStringLiteral("Validation issue"),
      QStringLiteral("The allocation line names a ticker that is not in the basket, so the run cannot start until it is "
                     "removed or the basket is widened to include it; everything past two lines is cut."),
      AppPalette::danger));
  return panel;
}

QWidget *microinteractionsSection() {
  QVBoxLayout *body = nullptr;
  QWidget *panel = section(QStringLiteral("Microinteractions"), QStringLiteral("Liveness, progress, freshness"), body);

  body->addWidget(caption(QStringLiteral("Pulsing dots")));
  auto *live = new QWidget;
  auto *liveRow = new QHBoxLayout(live);
  liveRow->setContentsMargins(0, 0, 0, 0);
  liveRow->setSpacing(8);
  liveRow->addWidget(named(new PulsingDot(AppPalette::success, 8), QStringLiteral("gallery_pulse_live")));
  liveRow->addWidget(makeLabel(QStringLiteral("Streaming quotes"), AppType::caption(), AppPalette::ice));
  liveRow->addSpacing(24);
  liveRow->addWidget(new PulsingDot(AppPalette::warning, 8));
  liveRow->addWidget(makeLabel(QStringLiteral("Delayed feed"), AppType::caption(), AppPalette::ice));
  liveRow->addStretch(1);
  body->addWidget(live);

  body->addWidget(caption(QStringLiteral("Async action (press: a second of work, then the checkmark)")));
  auto *run = new AsyncActionButton(QStringLiteral("Run backtest"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean});
  run->setObjectName(QStringLiteral("gallery_async_run"));
  // Stands in for real work: a click turns loading on and a timer turns it off 1200 milliseconds
  // later. The button is the context object of both the connection and the timer, so if it is
  // destroyed in between, Qt drops the call and the captured pointer is not used.
  QObject::connect(run, &QAbstractButton::clicked, run, [run] {
    run->setLoading(true);
    QTimer::singleShot(1200, run, [run] { run->setLoading(false); });
  });
  // Created in the loading state, and nothing here ends it, so this button keeps showing the busy
  // look that the one beside it has only for a moment.
  auto *busy = new AsyncActionButton(QStringLiteral("Loading"), PremiumButtonStyle{AppPalette::ember, AppPalette::warning},
                                     true);
  busy->setObjectName(QStringLiteral("gallery_async_busy"));
  body->addWidget(hbox({run, busy}));

  body->addWidget(caption(QStringLiteral("Sliding tab bar")));
  // The starting tab is given by its text, not by a position; "1M" is the third entry. If the list
  // is changed, this text has to remain one of its entries.
  auto *tabs = new SlidingTabBar({"1D", "1W", "1M", "3M", "1Y"}, QStringLiteral("1M"), AppPalette::ocean);
  tabs->setObjectName(QStringLiteral("gallery_tab_bar"));
  body->addWidget(hbox({tabs}));

  body->addWidget(caption(QStringLiteral("Last updated")));
  // Read once so that the three labels count back from the same moment: 0 seconds, 42 seconds, and
  // 2 * 3600 + 60 = 7260 seconds. The extra minute puts the last one clearly past two hours
  // instead of right on the boundary.
  const Date now = systemWallClock().now();
  body->addWidget(hbox({named(new LastUpdatedLabel(now), QStringLiteral("gallery_updated_now")),
                        new LastUpdatedLabel(now - std::chrono::duration<double>(42)),
                        new LastUpdatedLabel(now - std::chrono::duration<double>(2 * 3600 + 60))},
                       24));
  return panel;
}

namespace {

// A recorded chart answer as the market data client reads it; no candles when the file is missing.
std::vector<MarketCandle> recordedCandles(const char *ticker, const char *file) {
  // Goes through the real market data service, so the gallery's candles are parsed as live ones
  // would be; only the HTTP client and the clock are substitutes. The service is declared last and
  // so destroyed first, before the client and the clock it was given.
  try {
    FakeHttpClient http;
    ManualClock clock;
    NativeMarketDataService service(http, clock, clock.steady());
    // The recorded answer must be in place before candles() is called, because the service asks
    // the fake client during that call. Reading the file happens inside the try block as well, so
    // a missing one also ends in the empty list.
    http.route("/v8/finance/chart/", 200,
               FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/chart-api/" + file));
    return service.candles(ticker, "1d", 180).candles;
  } catch (const std::exception &) {
    // Any standard exception ends here, a parsing error as much as a missing file. The gallery
    // then still opens, with charts that have no candles.
    return {};
  }
}

} // namespace

QWidget *chartsSection() {
  QVBoxLayout *body = nullptr;
  QWidget *panel = section(QStringLiteral("Native candle chart"),
                           QStringLiteral("Recorded daily AAPL on each scale, with levels, lines and ^GSPC"), body);
  CandlestickChartInputs inputs;
  inputs.candles = recordedCandles("AAPL", "yfinance-rs__history_chart_AAPL.json");
  inputs.indicators = {ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::sma200, ChartIndicator::ema20,
                       ChartIndicator::bollinger};
  inputs.height = 240;
  inputs.comparisonCandles = recordedCandles("^GSPC", "tankful__yahoo_chart_gspc.json");
  inputs.comparisonSymbol = "^GSPC";
  inputs.symbol = "AAPL";
  // Every known scale is offered on each chart, so a viewer can switch it away from the one the
  // loop below chose for it.
  inputs.scaleOptions.assign(priceScales().begin(), priceScales().end());
  // Guards the index arithmetic: the size is unsigned, so subtracting 40 from a shorter list would
  // wrap round to a huge index, and back() needs at least one element. With 41 candles `early` is
  // index 1 and `late` index 40, a span of 40 bars. Shorter lists simply get no levels or lines.
  if (inputs.candles.size() > 40) {
    const auto &early = inputs.candles[inputs.candles.size() - 40];
    const auto &late = inputs.candles.back();
    inputs.supportLevels = {early.low};
    // Both drawings start from the low of `early`; the trend line ends at the last close and the
    // retracement at the last high. Only these two candles are consulted, so the retracement does
    // not necessarily span the highest and lowest prices of the 40 bars.
    inputs.trendLines = {{"gallery-trend", "Trend", early.date, early.low, late.date, late.close}};
    inputs.fibonacciRetracements = {{"gallery-fib", "40-bar range", early.low, late.high}};
  }
  for (const ChartScale scale : priceScales()) {
    // The title is passed with its explicit length, so the conversion does not depend on a
    // terminating zero.
    body->addWidget(caption(QString::fromLatin1(title(scale).data(), static_cast<qsizetype>(title(scale).size()))));
    auto *chart = new CandlestickChartView(systemWallClock());
    chart->setObjectName(QStringLiteral("gallery_candles_") + QString::fromLatin1(toRaw(scale).data()));
    // The same inputs serve every chart, so they differ only in scale. They are set before the
    // range and the scale, since they carry the candles and the list of scale options that those
    // two choices refer to.
    chart->setInputs(inputs);
    chart->setRange(ChartTimeRange::all);
    chart->chooseScale(scale);
    body->addWidget(chart);
  }
  body->addWidget(caption(QStringLiteral("Empty and loading")));
  // These two need no data and are built even when the recordings above could be read. The Retry
  // callback is empty, so pressing it asks for nothing.
  body->addWidget(new ChartEmptyState(QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("No candles yet"),
                                      QStringLiteral("The chart API returned no bars for this interval."),
                                      QStringLiteral("Retry"), [] {}, 180));
  body->addWidget(new ChartLoadingPlaceholder(140, QStringLiteral("Loading AAPL candles")));
  return panel;
}

} // namespace lv::gallery
