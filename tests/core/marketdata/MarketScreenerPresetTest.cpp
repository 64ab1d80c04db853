// Saved screener views: validation and the all-or-nothing loader.
#include "core/marketdata/MarketScreenerPreset.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace lv {
namespace {

Json view(const std::string &id, const std::string &name = "Movers") {
  return {{"id", id},
          {"name", name},
          {"criteria", {{"query", ""}, {"focus", "movers"}, {"minimumAbsoluteMove", 2}, {"minimumVolatility", 0}}},
          {"sort", "change"},
          {"direction", "desc"},
          {"displayMode", "table"}};
}

TEST(MarketScreenerPresetStore, LoadsAllViewsOrNone) {
  struct Case {
    const char *description;
    std::function<void(UserDefaults &)> store;
    std::vector<std::string> ids;   // the loaded views, in order
  };
  const auto bytes = [](Json views) {
    return [views](UserDefaults &defaults) {
      defaults.set(kMarketScreenerSavedViewsKey, DefaultsBytes{views.dump()});
    };
  };
  const auto changed = [](const std::string &key, Json value) {
    Json v = view("B");
    v[key] = std::move(value);
    return Json::array({view("A"), v, view("C")});
  };
  const auto criteria = [](const std::string &key, Json value) {
    Json v = view("A");
    v["criteria"][key] = std::move(value);
    return Json::array({v});
  };
  Json missingKey = view("A");
  missingKey.erase("sort");
  const Case cases[] = {
      {"nothing stored", [](UserDefaults &) {}, {}},
      {"text instead of data",
       [](UserDefaults &defaults) { defaults.set(kMarketScreenerSavedViewsKey, Json::array({view("A")}).dump()); },
       {}},
      {"empty array", bytes(Json::array()), {}},
      {"an object instead of an array", bytes(view("A")), {}},
      {"not JSON", [](UserDefaults &d) { d.set(kMarketScreenerSavedViewsKey, DefaultsBytes{"[{"}); }, {}},
      {"three valid views in stored order", bytes(Json::array({view("C"), view("A"), view("B")})), {"C", "A", "B"}},
      {"second name only spaces", bytes(changed("name", "   ")), {}},
      {"48 characters with spaces around", bytes(changed("name", "  " + std::string(48, 'n') + " ")), {"A", "B", "C"}},
      {"49 characters", bytes(changed("name", std::string(49, 'n'))), {}},
      {"unknown display mode", bytes(changed("displayMode", "grid")), {}},
      {"missing key", bytes(Json::array({missingKey})), {}},
      {"sort outside the five", bytes(changed("sort", "momentum")), {}},
      {"every known sort key",
       bytes([&] {
         Json views = Json::array();
         for (const char *key : {"attention", "change", "volatility", "price", "ticker"}) {
           Json v = view(key);
           v["sort"] = key;
           v["direction"] = "asc";
           views.push_back(v);
         }
         return views;
       }()),
       {"attention", "change", "volatility", "price", "ticker"}},
      {"upper-case direction", bytes(changed("direction", "DESC")), {}},
      {"minimum volatility 600", bytes(criteria("minimumVolatility", 600)), {}},
      {"unknown focus", bytes(criteria("focus", "everything")), {}},
      {"duplicate ids", bytes(Json::array({view("A"), view("B"), view("A")})), {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    c.store(defaults);
    std::vector<std::string> ids;
    for (const auto &preset : MarketScreenerPresetStore::load(defaults))
      ids.push_back(preset.id);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(MarketScreenerPreset, KeepsItsFormAndName) {
  UserDefaults defaults;
  defaults.set(kMarketScreenerSavedViewsKey, DefaultsBytes{Json::array({view("A", " Tech ")}).dump()});
  const auto presets = MarketScreenerPresetStore::load(defaults);
  ASSERT_EQ(presets.size(), 1u);
  const MarketScreenerPreset &preset = presets.front();
  EXPECT_EQ(preset.name, " Tech ");
  EXPECT_EQ(preset.criteria.focus, MarketScreenerFocus::movers);
  EXPECT_EQ(preset.displayMode, MarketScreenerDisplayMode::table);
  EXPECT_EQ(parseJson(encodeJsonText(preset)), view("A", " Tech "));
  EXPECT_EQ(defaults.bytesValue(kMarketScreenerSavedViewsKey), Json::array({view("A", " Tech ")}).dump());

  const MarketScreenerPreset fresh;
  const MarketScreenerPreset other;
  EXPECT_TRUE(isUuidText(fresh.id));
  EXPECT_EQ(fresh.id, upperCased(fresh.id));
  EXPECT_NE(fresh.id, other.id);
}

} // namespace
} // namespace lv
