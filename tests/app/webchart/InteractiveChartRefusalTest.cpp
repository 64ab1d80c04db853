// What the chart page must refuse, in the real engine: hostile scripts reach nothing outside the page,
// bad posts change nothing, and every failure ends as its one line.
#include "app/webchart/ChartWebPage.hpp"
#include "app/webchart/InteractiveChartView.hpp"

#include "tests/app/webchart/WebChartTestSupport.hpp"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace lv {
namespace {

using testing::deliverPosted;
using testing::evaluate;
using testing::evaluateJson;
using testing::waitForFrames;
using testing::waitUntil;

// Builds a view of its own for each test, since these tests break or kill the page. EXPECT is used
// because a GoogleTest ASSERT cannot return from a function with a result; after a timeout the
// test goes on with an unready view.
std::unique_ptr<InteractiveChartView> readyView(const InteractiveChartSetup &setup = {}) {
  auto view = std::make_unique<InteractiveChartView>(setup);
  view->resize(800, 500);
  view->show();
  EXPECT_TRUE(waitUntil([&] { return view->isReady(); })) << "page never became ready";
  return view;
}

InteractiveChartInputs aaplInputs() {
  InteractiveChartInputs inputs;
  inputs.symbol = "AAPL";
  inputs.interval = "1d";
  inputs.candles = testing::fixtureCandles("yfinance-rs__history_chart_AAPL.json", "1d", 180);
  return inputs;
}

TEST(InteractiveChartRefusal, HostileScriptsReachNothingAndChangeNothing) {
  QTcpServer server;
  // Without a port argument the system picks a free one; the script below learns it through
  // serverPort().
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    // One signal may stand for several waiting connections, so the loop drains them all. Counting
    // sockets, not requests, also catches a connection that never sends a byte.
    while (auto *socket = server.nextPendingConnection()) {
      ++connections;
      socket->deleteLater();
    }
  });
  testing::UrlCatcher catcher;
  auto view = readyView();
  view->setInputs(aaplInputs());
  // The chart has to be drawn before the script runs, or the later check that it is still there
  // would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return evaluateJson(view->page(), QStringLiteral("lumbrevaultRendererState().rendered")) == true; }));
  int windows = 0;
  QObject::connect(view->page(), &QWebEnginePage::newWindowRequested, [&] { ++windows; });
  // The listeners are attached after loading and rendering, so whatever they collect was caused by
  // the script.
  std::vector<ChartAnchor> clicks;
  std::vector<ChartDrawing> edits;
  QObject::connect(view.get(), &InteractiveChartView::chartClicked, [&](const ChartAnchor &a) { clicks.push_back(a); });
  QObject::connect(view.get(), &InteractiveChartView::drawingEdited, [&](const ChartDrawing &d) { edits.push_back(d); });
  std::vector<std::optional<QString>> errors;
  QObject::connect(view.get(), &InteractiveChartView::loadErrorChanged,
                   [&](const std::optional<QString> &e) { errors.push_back(e); });

  const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
  // Two halves: first each usual way of loading something, from fetch and images to frames,
  // sockets and popups, then posts that are malformed. Among the latter are clicks with a price
  // that is a bare number, negative or not a number, an error whose message is an object, and a
  // drawing with little more than a kind. The fetches and the popup note their outcome in
  // __attempts.
  const QString attack = QStringLiteral(R"(
    window.__attempts = {};
    fetch('%1/fetch').then(() => { __attempts.fetch = 'loaded'; }, () => { __attempts.fetch = 'refused'; });
    try { const x = new XMLHttpRequest(); x.open('GET', '%1/xhr'); x.send(); } catch (e) {}
    fetch('file:///etc/hostname').then(() => { __attempts.file = 'loaded'; }, () => { __attempts.file = 'refused'; });
    const img = new Image(); img.src = '%1/img.png';
    const frame = document.createElement('iframe'); frame.src = '%1/frame'; document.body.appendChild(frame);
    const script = document.createElement('script'); script.src = '%1/script.js'; document.head.appendChild(script);
    try { new WebSocket('ws://127.0.0.1:%2/ws'); } catch (e) {}
    __attempts.opened = window.open('%1/popup') === null ? 'none' : 'window';
    window.open('https://www.tradingview.com/');
    lumbrevaultPost(42);
    lumbrevaultPost('ready');
    lumbrevaultPost({type: 'click', date: '2025-06-02T13:30:00Z', price: 12});
    lumbrevaultPost({type: 'click', date: '2025-06-02T13:30:00Z', price: '-1'});
    lumbrevaultPost({type: 'click', date: '2025-06-02T13:30:00Z', price: 'NaN'});
    lumbrevaultPost({type: 'error', message: {text: 'x'}});
    lumbrevaultPost({message: 'no type'});
    lumbrevaultPost({type: 'reload'});
    lumbrevaultPost({type: 'drawing', drawing: {kind: 'ray'}});
    true;
  )")
                             .arg(origin)
                             .arg(server.serverPort());
  evaluate(view->page(), attack);
  // Fetches settle asynchronously. Both entries have to be there before __attempts can be compared
  // as a whole further down.
  ASSERT_TRUE(waitUntil([&] {
    return evaluate(view->page(), QStringLiteral("!!(__attempts.fetch && __attempts.file)")).toBool();
  })) << "the fetches never settled";
  ASSERT_TRUE(waitForFrames(view->page()));
  // A navigation last: were it accepted, the page and its functions would be gone.
  evaluate(view->page(), QStringLiteral("location.href = '%1/navigate'; true").arg(origin));
  ASSERT_TRUE(waitForFrames(view->page()));
  // A data URL needs no network, so the connection count could not show it; the count of accepted
  // navigations and the surviving page functions do.
  evaluate(view->page(), QStringLiteral("location.href = 'data:text/html,<p>elsewhere</p>'; true"));
  ASSERT_TRUE(waitForFrames(view->page()));

  EXPECT_EQ(connections, 0) << "nothing left the page";
  // A popup that is refused makes window.open return null, recorded as 'none'.
  EXPECT_EQ(evaluateJson(view->page(), QStringLiteral("__attempts")),
            Json({{"fetch", "refused"}, {"file", "refused"}, {"opened", "none"}}));
  EXPECT_EQ(windows, 0);
  EXPECT_TRUE(catcher.opened.empty());
  // The one accepted navigation is the chart page's own load.
  EXPECT_EQ(static_cast<ChartWebPage *>(view->page())->acceptedNavigations(), 1);
  EXPECT_EQ(evaluateJson(view->page(), QStringLiteral("lumbrevaultRendererState().rendered")), true) << "still the chart";
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(edits.empty());
  EXPECT_TRUE(errors.empty()) << errors.size();
  EXPECT_TRUE(view->isReady());
}

TEST(InteractiveChartRefusal, ThePageReachesOnlyPost) {
  auto view = readyView();
  // Opens a second channel client on the page's transport, lists the published objects and the
  // callable members of the receiver, and then tries to destroy that receiver through deleteLater.
  // The result is stored last, so waiting for it also waits for the attempt.
  const QString probe = QStringLiteral(R"(
    window.__channel = null;
    new QWebChannel(qt.webChannelTransport, (channel) => {
      const names = Object.keys(channel.objects);
      const receiver = channel.objects.lumbrevault;
      // The client's own helpers aside, what the page could call on the application's side.
      const helpers = ['unwrapQObject', 'unwrapProperties', 'propertyUpdate', 'signalEmitted'];
      const members = Object.keys(receiver).filter((key) => typeof receiver[key] === 'function' && !helpers.includes(key));
      if (typeof receiver.deleteLater === 'function') receiver.deleteLater();
      window.__channel = {objects: names, members: members};
    });
    true;
  )");
  evaluate(view->page(), probe);
  // The channel answers in a callback some time after the script has returned, hence the wait.
  ASSERT_TRUE(waitUntil([&] { return evaluate(view->page(), QStringLiteral("window.__channel !== null")).toBool(); }, 5000));
  const Json channel = evaluateJson(view->page(), QStringLiteral("__channel"));
  EXPECT_EQ(channel["objects"], Json({"lumbrevault"}));
  // QObject's own deleteLater is published too, but the channel refuses it for a registered object.
  EXPECT_EQ(channel["members"], Json({"deleteLater", "deleteLater()", "post", "post(QJsonValue)"}));
  ASSERT_TRUE(waitForFrames(view->page()));
  // The receiver survived the call: a real message still gets through.
  view->setInputs(aaplInputs());
  ASSERT_TRUE(waitUntil([&] { return evaluateJson(view->page(), QStringLiteral("lumbrevaultRendererState().rendered")) == true; }));
  // Bars 10 to 40 lie well before the last one. The application learns of such a pan from a
  // message of the page, so a changed follow flag shows that the receiver still works.
  evaluate(view->page(), QStringLiteral("chart.timeScale().setVisibleLogicalRange({from: 10, to: 40})"));
  EXPECT_TRUE(waitUntil([&] { return !view->isFollowingLive(); }, 3000));
}

TEST(InteractiveChartRefusal, TheAttributionLinkOpensInTheBrowser) {
  testing::UrlCatcher catcher;
  auto view = readyView();
  // Takes the link's centre from the laid-out page, so the click does not depend on where the
  // attribution is placed.
  const Json box = evaluateJson(view->page(), QStringLiteral(
      "(() => { const r = document.querySelector('#attribution a').getBoundingClientRect(); "
      "return [r.left + r.width / 2, r.top + r.height / 2]; })()"));
  const QPoint centre(static_cast<int>(box[0].get<double>()), static_cast<int>(box[1].get<double>()));
  QWidget *input = view->focusProxy() ? view->focusProxy() : view.get();
  // Real mouse events are used because a scripted click would not prove that a person can reach
  // the link.
  QTest::mouseMove(input, centre);
  QTest::mouseClick(input, Qt::LeftButton, {}, centre);
  ASSERT_TRUE(waitUntil([&] { return !catcher.opened.empty(); }, 5000));
  EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("https://www.tradingview.com/")));
  EXPECT_TRUE(view->isReady());
  // The count has not grown: the address went to the browser and the chart page was not replaced
  // by it.
  EXPECT_EQ(static_cast<ChartWebPage *>(view->page())->acceptedNavigations(), 1);
}

TEST(InteractiveChartRefusal, KillingTheRenderProcessSetsItsLine) {
  auto view = readyView();
  const qint64 pid = view->page()->renderProcessPid();
  // Must be checked before the kill: a process id of 0 would send the signal to the test's own
  // process group.
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(waitUntil([&] { return view->loadError().has_value(); }));
  deliverPosted(); // a failed load that the stop may end with keeps the line: see the bridge's own test
  EXPECT_EQ(view->loadError().value_or(QStringLiteral("(none)")).toStdString(), kChartProcessStoppedMessage);
  EXPECT_FALSE(view->isReady());
}

TEST(InteractiveChartRefusal, ARenderExceptionEndsReadiness) {
  auto view = readyView();
  InteractiveChartInputs inputs = aaplInputs();
  // One unreadable date among good candles is enough: the page throws while rendering, and its
  // message names the text it could not read.
  inputs.candles[5].date = "yesterday";
  view->setInputs(inputs);
  ASSERT_TRUE(waitUntil([&] { return view->loadError().has_value(); }));
  EXPECT_EQ(view->loadError(), QStringLiteral("Invalid chart date: yesterday"));
  EXPECT_FALSE(view->isReady());
  // Unready: a good payload is not sent. Scripts run in order, so the reading below would come
  // after it.
  view->setInputs(aaplInputs());
  // False shows both that the failed render left no chart and that the good payload was held back.
  EXPECT_EQ(evaluateJson(view->page(), QStringLiteral("lumbrevaultRendererState().rendered")), false);
}

TEST(InteractiveChartRefusal, AFailedScriptIsReportedAndTheRenderRetried) {
  auto view = readyView();
  // runJavaScript itself reports nothing; the guard around each call answers with the message.
  evaluate(view->page(), QStringLiteral("window.__render = window.renderChartPayload; window.renderChartPayload = undefined; "
                                         "window.lumbrevaultScrollToPresent = 7; true"));
  InteractiveChartInputs inputs = aaplInputs();
  view->setInputs(inputs);
  ASSERT_TRUE(waitUntil([&] { return view->loadError().has_value(); }));
  EXPECT_TRUE(view->loadError()->startsWith(QStringLiteral("Interactive chart render failed: "))) << view->loadError()->toStdString();
  // The counterpart to an exception inside the renderer: when the call itself fails, the view
  // stays ready, and that is what allows the retry below.
  EXPECT_TRUE(view->isReady());

  // A raised counter asks for a scroll, and the function behind it is now the number 7. An error
  // is already set at this point, so the wait looks for its text to change.
  inputs.scrollToPresentRequest = 1;
  view->setInputs(inputs);
  ASSERT_TRUE(waitUntil([&] { return view->loadError()->startsWith(QStringLiteral("Return to present failed: ")); }));

  // The payload was never accepted, so the next evaluation sends it again.
  evaluate(view->page(), QStringLiteral("window.renderChartPayload = window.__render; true"));
  // The inputs are identical to the ones sent before. If the failed payload counted as delivered,
  // nothing would be sent and the wait would time out.
  view->setInputs(inputs);
  EXPECT_TRUE(waitUntil([&] { return evaluateJson(view->page(), QStringLiteral("lumbrevaultRendererState().rendered")) == true; }));
}

TEST(InteractiveChartRefusal, MissingOrSilentLibrary) {
  // The file is looked up during construction, so the error is there at once, with no wait before
  // the check.
  InteractiveChartView missing(InteractiveChartSetup{.libraryPath = QStringLiteral("/nonexistent/lightweight-charts.js")});
  EXPECT_EQ(missing.loadError(), QString::fromLatin1(kChartLibraryMissingMessage));
  deliverPosted(); // no page was loaded, so nothing else can come
  EXPECT_FALSE(missing.isReady());
  EXPECT_TRUE(missing.page()->url().isEmpty()) << "no page is loaded";

  // A library file that defines nothing: the page reports it once the (shortened) timer runs out.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("empty.js"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("// nothing here\n");
  // Closing writes the buffered text out before the view reads the file.
  file.close();
  // The timer is cut to 300 ms to keep the test quick. The message is a fixed text and names 12
  // seconds whatever the timer was set to.
  InteractiveChartView silent(InteractiveChartSetup{.libraryPath = path, .loadTimeoutMs = 300});
  silent.show();
  ASSERT_TRUE(waitUntil([&] { return silent.loadError().has_value(); }));
  EXPECT_EQ(silent.loadError(), QStringLiteral("Interactive chart did not load within 12 seconds"));
  EXPECT_FALSE(silent.isReady());
}

} // namespace
} // namespace lv
