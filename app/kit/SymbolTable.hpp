// The one map from the system symbol names the program uses to the icon files that draw them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace lv {

struct SymbolEntry {
  std::string_view systemName;
  std::string_view iconFile; // an icon of the lucide set, without ".svg"
};

// Every symbol the program names, each once. The build compiles exactly these icons into the app.
std::span<const SymbolEntry> symbolTable();

// The icon file for a system symbol name; nothing for a name the table lacks.
std::optional<std::string_view> iconFileForSymbol(std::string_view systemName);

} // namespace lv
