// Helpers of the study panel's tests: a link catcher for the desktop's handler and a daily chart answer.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/foundation/NumberText.hpp"

#include <QObject>
#include <QUrl>

#include <cmath>
#include <string>
#include <vector>

namespace lv::testing {

class MacroLinkCatcher : public QObject {
  Q_OBJECT
public:
  std::vector<QUrl> opened;
public slots:
  void open(const QUrl &url) { opened.push_back(url); }
};

// A chart API answer of weekday bars at 14:30 UTC from `firstDay` for `days` days, closes on a wave.
inline std::string macroDailyChartBody(double firstDay, int days) {
  std::string stamps, closes, volumes;
  for (int day = 0; day < days; ++day) {
    const double midnight = firstDay + 86'400.0 * day;
    const auto weekday = (static_cast<long long>(midnight / 86'400) + 4) % 7;   // 0 is Sunday
    if (weekday == 0 || weekday == 6)
      continue;
    if (!stamps.empty()) {
      stamps += ",";
      closes += ",";
      volumes += ",";
    }
    stamps += std::to_string(static_cast<long long>(midnight + 52'200));
    closes += shortestDoubleText(400.0 + 30.0 * std::sin(day / 21.0) + day * 0.05); // a full stop in every locale
    volumes += std::to_string(1'000'000 + day);
  }
  return R"({"chart":{"result":[{"meta":{"dataGranularity":"1d"},"timestamp":[)" + stamps +
         R"(],"indicators":{"quote":[{"open":[)" + closes + R"(],"high":[)" + closes + R"(],"low":[)" + closes +
         R"(],"close":[)" + closes + R"(],"volume":[)" + volumes + R"(]}]}}],"error":null}})";
}

} // namespace lv::testing
