// The locked-down page of the web chart: a shared off-the-record profile that lets nothing load but
// the page itself, and a page that accepts only its first main-frame navigation.
#pragma once

#include <QWebEnginePage>

class QWebEngineProfile;

namespace lv {

// One off-the-record profile for every chart page; its interceptor blocks every request except the
// main-frame load of a page given as text.
QWebEngineProfile *chartWebProfile();

// Deletes every chart page still alive, each with the view that shows it. Runs when the application's
// event loop ends, before the profile goes with the application.
void releaseChartWebPages();

class ChartWebPage final : public QWebEnginePage {
  Q_OBJECT

public:
  explicit ChartWebPage(QObject *parent = nullptr);
  ~ChartWebPage() override;

  // Navigations accepted so far: at most one, the page's own load.
  int acceptedNavigations() const { return acceptedNavigations_; }

protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
  int acceptedNavigations_ = 0;
};

} // namespace lv
