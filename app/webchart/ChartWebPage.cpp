// The chart page's profile, request interceptor, settings and navigation lock.
#include "app/webchart/ChartWebPage.hpp"

#include "app/webchart/WebChartComposition.hpp"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <set>

namespace lv {
namespace {

// The page arrives as a data: document; nothing else may be fetched, whatever the page asks for.
class ChartRequestBlocker final : public QWebEngineUrlRequestInterceptor {
public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void interceptRequest(QWebEngineUrlRequestInfo &info) override {
    const bool ownPage = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
                         info.requestUrl().scheme() == QLatin1String("data");
    info.block(!ownPage);
  }
};

void lockChartSettings(QWebEngineSettings *settings) {
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
  settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
  settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
  settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
  settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
}

// The pages alive now, on the GUI thread.
std::set<ChartWebPage *> &livePages() {
  static std::set<ChartWebPage *> pages;
  return pages;
}

} // namespace

void releaseChartWebPages() {
  while (!livePages().empty()) {
    ChartWebPage *page = *livePages().begin();
    // The view goes with its page, so that no view is left holding a deleted page.
    if (auto *view = qobject_cast<QWebEngineView *>(page->parent()))
      delete view;
    else
      delete page;
  }
}

QWebEngineProfile *chartWebProfile() {
  static QWebEngineProfile *profile = [] {
    // Before the engine and the first view exist: it decides how every view's frames are drawn.
    chooseWebChartComposition();
    auto *made = new QWebEngineProfile(QCoreApplication::instance()); // no storage name: off the record
    // A page must end before its profile, which goes with the application; a view retired with
    // deleteLater once the event loop has ended would never be deleted at all. So the pages go when
    // the loop ends, while the windows and the platform still exist.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, made, &releaseChartWebPages);
    made->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    made->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    made->setSpellCheckEnabled(false);
    made->setUrlRequestInterceptor(new ChartRequestBlocker(made));
    lockChartSettings(made->settings());
    return made;
  }();
  return profile;
}

ChartWebPage::ChartWebPage(QObject *parent) : QWebEnginePage(chartWebProfile(), parent) {
  livePages().insert(this);
  lockChartSettings(settings());
}

ChartWebPage::~ChartWebPage() { livePages().erase(this); }

bool ChartWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) {
  if (!isMainFrame || acceptedNavigations_ > 0)
    return false;
  ++acceptedNavigations_;
  return true;
}

} // namespace lv
