// The sections of the settings screen, also the scroll target other screens set.
#pragma once

#include "core/foundation/EnumText.hpp"

#include <span>

namespace lv {

// Raw values equal the case names and match exactly, case-sensitively.
enum class SettingsSection { backend, security, realtime, routing, localModel, strategy };

inline constexpr EnumCase<SettingsSection> kSettingsSectionCases[] = {
    {SettingsSection::backend, "backend"},   {SettingsSection::security, "security"},
    {SettingsSection::realtime, "realtime"}, {SettingsSection::routing, "routing"},
    {SettingsSection::localModel, "localModel"}, {SettingsSection::strategy, "strategy"},
};
inline EnumCases<SettingsSection> enumCases(SettingsSection) { return kSettingsSectionCases; }

inline constexpr SettingsSection kAllSettingsSections[] = {
    SettingsSection::backend, SettingsSection::security,   SettingsSection::realtime,
    SettingsSection::routing, SettingsSection::localModel, SettingsSection::strategy,
};

// Every section in declared order.
inline std::span<const SettingsSection> allSettingsSections() { return kAllSettingsSections; }

} // namespace lv
