// A second chart page that only ever draws whole payloads, and what a page shows read back, so that a
// page fed cuts can be compared with a full render of the same inputs.
#pragma once

#include "app/webchart/InteractiveChartPayload.hpp"
#include "app/webchart/InteractiveChartView.hpp"
#include "tests/app/webchart/WebChartTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lv::testing {

// Everything a render decides: each series with its pane, options, data and price lines, the
// marker, the drawings, the follow-live state and the visible window.
inline Json pageShows(QWebEnginePage *page) {
  return evaluateJson(page, QStringLiteral(R"((() => ({
    series: activeSeries.map((s) => ({ role: seriesRoles.get(s), pane: s.getPane().paneIndex(), options: s.options(),
      data: s.data(), priceLines: s.priceLines().map((line) => line.options()) })),
    markers: active.markers,
    annotations: annotations,
    state: lumbrevaultRendererState(),
    visibleRange: chart.timeScale().getVisibleRange(),
    viewportKey: rendered.viewportKey
  }))())"));
}

// The first few differences as JSON patch lines, for a failure message.
inline std::string pageDifferences(const Json &expected, const Json &shown) {
  const Json patch = Json::diff(expected, shown);
  std::string text;
  for (std::size_t i = 0; i < patch.size() && i < 5; ++i)
    text += patch[i].dump().substr(0, 300) + "\n";
  return text;
}

// Counts the page's two render entries, so a test sees which one the bridge called.
inline void countRenders(QWebEnginePage *page) {
  evaluate(page, QStringLiteral(R"((() => {
    window.lvRenders = { cut: 0, full: 0 };
    const cut = window.renderChartCut;
    const full = window.renderChartPayload;
    window.renderChartCut = (encoded) => { window.lvRenders.cut++; return cut(encoded); };
    window.renderChartPayload = (encoded) => { window.lvRenders.full++; return full(encoded); };
    return true;
  })())"));
}

struct RenderCounts {
  int cut = 0;
  int full = 0;
};

inline RenderCounts renderCounts(QWebEnginePage *page) {
  const Json counts = evaluateJson(page, QStringLiteral("window.lvRenders"));
  return {counts.at("cut").get<int>(), counts.at("full").get<int>()};
}

class FullRenderPage {
public:
  explicit FullRenderPage(QSize size) : view_(std::make_unique<InteractiveChartView>()) {
    view_->resize(size);
    view_->show();
    ready_ = waitUntil([this] { return view_->isReady(); });
  }
  bool isReady() const { return ready_; }
  QWebEnginePage *page() const { return view_->page(); }

  // Draws the inputs as one whole payload, as the page's first render of them would.
  bool render(const InteractiveChartInputs &inputs) {
    const auto encoded = encodedInteractiveChartPayload(inputs);
    if (!encoded)
      return false;
    evaluate(page(), QStringLiteral("renderChartPayload('%1'); true").arg(QString::fromStdString(*encoded)));
    return waitForFrames(page());
  }

private:
  std::unique_ptr<InteractiveChartView> view_;
  bool ready_ = false;
};

} // namespace lv::testing
