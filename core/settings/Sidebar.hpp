// The main window's destinations and their groups, with titles, symbol names and first-use guides.
#pragma once

#include "core/foundation/EnumText.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace lv {

// Raw values (and ids) equal the case names and match exactly, case-sensitively.
enum class SidebarSection { start, market, research, portfolio, intelligence, app };

inline constexpr EnumCase<SidebarSection> kSidebarSectionCases[] = {
    {SidebarSection::start, "start"},         {SidebarSection::market, "market"},
    {SidebarSection::research, "research"},   {SidebarSection::portfolio, "portfolio"},
    {SidebarSection::intelligence, "intelligence"}, {SidebarSection::app, "app"},
};
inline EnumCases<SidebarSection> enumCases(SidebarSection) { return kSidebarSectionCases; }

enum class SidebarItem { home, charts, watchlists, dashboard, selection, financials, runs, portfolio, intelligence, macro, alerts, settings };

inline constexpr EnumCase<SidebarItem> kSidebarItemCases[] = {
    {SidebarItem::home, "home"},
    {SidebarItem::charts, "charts"},
    {SidebarItem::watchlists, "watchlists"},
    {SidebarItem::dashboard, "dashboard"},
    {SidebarItem::selection, "selection"},
    {SidebarItem::financials, "financials"},
    {SidebarItem::runs, "runs"},
    {SidebarItem::portfolio, "portfolio"},
    {SidebarItem::intelligence, "intelligence"},
    {SidebarItem::macro, "macro"},
    {SidebarItem::alerts, "alerts"},
    {SidebarItem::settings, "settings"},
};
inline EnumCases<SidebarItem> enumCases(SidebarItem) { return kSidebarItemCases; }

// The three texts the home page guide, the sidebar and the command palette show for an item.
struct SidebarGuide {
  std::string_view purpose;
  std::string_view example;
  std::string_view action;

  bool operator==(const SidebarGuide &) const = default;
};

std::string_view title(SidebarItem item);
// The system symbol name of the item's icon ("house"); the UI kit's symbol table maps it to an icon.
std::string_view symbol(SidebarItem item);
// Nothing for home and settings.
std::optional<SidebarGuide> guide(SidebarItem item);
SidebarSection sectionOf(SidebarItem item);

std::string_view title(SidebarSection section);
std::span<const SidebarItem> items(SidebarSection section);

// Every section in declared order.
std::span<const SidebarSection> allSidebarSections();
// The items section by section, each section's items in order: home first, settings last.
std::span<const SidebarItem> sidebarNavigationOrder();

} // namespace lv
