// The two appearance choices, theme and density: stored texts, the density rule and the stored values.
#pragma once

#include "core/foundation/EnumText.hpp"

#include <string_view>

namespace lv {

class UserDefaults;

// What lies behind the main window's screens; no component changes with it.
enum class AppTheme { glass, flat };
// Spacing of the surface paddings and the metric tile.
enum class AppDensity { compact, comfortable };

inline constexpr EnumCase<AppTheme> kAppThemeCases[] = {
    {AppTheme::glass, "glass"},
    {AppTheme::flat, "flat"},
};
inline EnumCases<AppTheme> enumCases(AppTheme) { return kAppThemeCases; }

inline constexpr EnumCase<AppDensity> kAppDensityCases[] = {
    {AppDensity::compact, "compact"},
    {AppDensity::comfortable, "comfortable"},
};
inline EnumCases<AppDensity> enumCases(AppDensity) { return kAppDensityCases; }

inline constexpr AppTheme kDefaultAppTheme = AppTheme::glass;
inline constexpr AppDensity kDefaultAppDensity = AppDensity::comfortable;

inline constexpr std::string_view kThemeDefaultsKey = "ui.theme";
inline constexpr std::string_view kDensityDefaultsKey = "ui.density";

// 0.78 for compact, 1.0 for comfortable.
double densityFactor(AppDensity density);
// A declared comfortable padding under a density: 16 becomes 12.48 under compact.
double densityPadding(double comfortable, AppDensity density);

// The case a stored text names, matched exactly and case-sensitively; any other text
// (or none) reads as the default case.
AppTheme appThemeFromStored(std::string_view stored);
AppDensity appDensityFromStored(std::string_view stored);

// The user's choices under "ui.theme" and "ui.density"; absent or non-text values read as the defaults.
AppTheme storedAppTheme(const UserDefaults &defaults);
AppDensity storedAppDensity(const UserDefaults &defaults);

} // namespace lv
