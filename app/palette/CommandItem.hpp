// One command the palette offers, and the sections commands are grouped in.
#pragma once

#include "core/foundation/EnumText.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

// Decoding any other raw value gives no section.
enum class CommandSection { recent, actions, navigate };

inline constexpr EnumCase<CommandSection> kCommandSectionCases[] = {
    {CommandSection::recent, "recent"},
    {CommandSection::actions, "actions"},
    {CommandSection::navigate, "navigate"},
};
inline EnumCases<CommandSection> enumCases(CommandSection) { return kCommandSectionCases; }

// "Recent", "Actions", "Navigate".
std::string_view displayTitle(CommandSection section);

// Identified by `id`, which differs between two builds of the same list and is never stored; the
// title is what the palette remembers a command by.
struct CommandItem {
  std::string id;
  std::string title;
  std::string subtitle;
  CommandSection section = CommandSection::actions;
  std::optional<std::string> systemImage;
  std::function<void()> action; // runs on the GUI thread
  bool startsRun = false;       // a research run: Return runs it only once the user picked it
};

// A command with a fresh id.
CommandItem makeCommand(std::string title, std::string subtitle, CommandSection section,
                        std::optional<std::string> systemImage, std::function<void()> action);

} // namespace lv
