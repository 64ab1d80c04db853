// The two appearance choices, theme and density: stored texts, the density rule and the stored values.
#include "app/kit/AppAppearance.hpp"

#include "core/foundation/UserDefaults.hpp"

namespace lv {

double densityFactor(AppDensity density) {
  switch (density) {
  case AppDensity::compact:
    return 0.78;
  case AppDensity::comfortable:
    return 1.0;
  }
  return 1.0;
}

double densityPadding(double comfortable, AppDensity density) { return comfortable * densityFactor(density); }

AppTheme appThemeFromStored(std::string_view stored) { return fromRaw<AppTheme>(stored).value_or(kDefaultAppTheme); }

AppDensity appDensityFromStored(std::string_view stored) {
  return fromRaw<AppDensity>(stored).value_or(kDefaultAppDensity);
}

AppTheme storedAppTheme(const UserDefaults &defaults) {
  return appThemeFromStored(defaults.textValue(kThemeDefaultsKey).value_or(std::string()));
}

AppDensity storedAppDensity(const UserDefaults &defaults) {
  return appDensityFromStored(defaults.textValue(kDensityDefaultsKey).value_or(std::string()));
}

} // namespace lv
