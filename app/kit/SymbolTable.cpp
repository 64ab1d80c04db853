// The one map from the system symbol names the program uses to the icon files that draw them.
//
// The build reads the entries below (one {"system name", "icon file"} pair per line) to decide
// which icons to compile in, so keep that form when adding a symbol.
#include "app/kit/SymbolTable.hpp"

namespace lv {

namespace {

constexpr SymbolEntry kSymbols[] = {
    // Banner severities.
    {"info.circle.fill", "info"},
    {"checkmark.circle.fill", "circle-check"},
    {"exclamationmark.triangle", "triangle-alert"},
    {"exclamationmark.triangle.fill", "triangle-alert"},
    {"xmark.octagon.fill", "octagon-x"},
    // Field, button, list and empty-state symbols.
    {"magnifyingglass", "search"},
    {"key.fill", "key-round"},
    {"tray", "inbox"},
    {"play.fill", "play"},
    {"arrow.clockwise", "rotate-cw"},
    {"chart.line.uptrend.xyaxis", "chart-line"},
    {"textformat", "type"},
    {"text.cursor", "text-cursor"},
    {"note.text", "notepad-text"},
    {"trash", "trash"},
    {"list.bullet.rectangle", "layout-list"},
    // Collapsible panel and the finished action.
    {"chevron.right", "chevron-right"},
    {"checkmark", "check"},
    // Sidebar items.
    {"house", "house"},
    {"list.bullet.rectangle.portrait", "clipboard-list"},
    {"doc.text.magnifyingglass", "file-search"},
    {"arrow.down.doc", "file-down"},
    {"list.number", "list-ordered"},
    {"building.columns", "landmark"},
    {"book.closed", "book"},
    {"doc.text", "file-text"},
    {"briefcase", "briefcase"},
    {"globe", "globe"},
    {"chart.line.flattrend.xyaxis", "chart-spline"},
    {"bell.badge", "bell-dot"},
    {"slider.horizontal.3", "sliders-horizontal"},
    // Shell: sidebar footer, toast, home page and tray panel.
    {"cpu", "cpu"},
    {"keyboard", "keyboard"},
    {"xmark", "x"},
    {"eye", "eye"},
    {"checklist", "list-checks"},
    {"questionmark.circle", "circle-help"},
    {"bell", "bell"},
    {"arrow.up.right", "arrow-up-right"},
    {"arrow.down.right", "arrow-down-right"},
    {"arrowtriangle.up.fill", "arrow-big-up"},
    {"arrowtriangle.down.fill", "arrow-big-down"},
    {"chevron.left", "chevron-left"},
    // Recommendation card: the hold and none action badge.
    {"minus", "minus"},
    // Research desk trust strip: nothing degraded in view.
    {"checkmark.seal.fill", "badge-check"},
    // Toolbar and palette commands.
    {"hourglass", "hourglass"},
    {"chart.xyaxis.line", "chart-line"},
    // Settings screen, its panels and the settings window.
    {"key.horizontal", "key"},
    {"brain", "brain"},
    {"person.crop.square", "square-user"},
    {"shippingbox", "package"},
    {"chevron.down", "chevron-down"},
    {"gear", "settings"},
    {"info.circle", "info"},
    {"lock.shield.fill", "shield-check"},
    // Chart drawings: tools, purposes, editor and object tree.
    {"ruler", "ruler"},
    {"rectangle.dashed", "square-dashed"},
    {"text.bubble", "message-square-text"},
    {"arrow.left.and.right", "move-horizontal"},
    {"arrow.down.to.line", "arrow-down-to-line"},
    {"arrow.up.to.line", "arrow-up-to-line"},
    {"scope", "crosshair"},
    {"xmark.octagon", "octagon-x"},
    {"calendar.badge.exclamationmark", "calendar-x"},
    {"lock", "lock"},
    {"lock.open", "lock-open"},
    {"lock.fill", "lock-keyhole"},
    {"eye.slash", "eye-off"},
    {"plus.square.on.square", "copy-plus"},
    {"square.3.layers.3d", "layers"},
    {"arrow.up", "arrow-up"},
    {"arrow.down", "arrow-down"},
    // Alert center.
    {"bell.badge.fill", "bell-ring"},
    {"bell.fill", "bell"},
    {"number", "hash"},
    {"target", "target"},
    {"text.quote", "text-quote"},
    // Candle chart scale toggle and export menu.
    {"chart.bar.xaxis", "chart-column"},
    {"percent", "percent"},
    {"square.and.arrow.up", "share"},
    {"doc.on.doc", "copy"},
    {"tablecells", "table"},
    // Charts screen: the follow-live badge and the return-to-present button.
    {"dot.radiowaves.right", "radio"},
    {"arrow.right.to.line", "arrow-right-to-line"},
    // Charts screen tools column: levels, bar replay and its trades, saved layouts.
    {"plus", "plus"},
    {"square.stack.3d.up", "layers"},
    {"backward.end.fill", "skip-back"},
    {"backward.frame.fill", "step-back"},
    {"pause.fill", "pause"},
    {"forward.frame.fill", "step-forward"},
    {"dot.radiowaves.left.and.right", "radio"},
    {"xmark.circle", "circle-x"},
    {"arrow.counterclockwise", "rotate-ccw"},
    {"arrow.up.right.circle.fill", "circle-arrow-out-up-right"},
    {"arrow.down.right.circle.fill", "circle-arrow-out-down-right"},
    {"arrow.down.circle", "circle-arrow-down"},
    // Paper portfolio: hero, entry forms.
    {"plus.rectangle.on.rectangle", "copy-plus"},
    {"dollarsign", "dollar-sign"},
    {"sum", "sigma"},
    {"plus.circle.fill", "circle-plus"},
    {"arrow.left.arrow.right", "arrow-left-right"},
    {"square.and.arrow.down", "download"},
    // Date fields and the run composer's cancel.
    {"calendar", "calendar"},
    {"calendar.badge.clock", "calendar-clock"},
    {"stop.fill", "square"},
    // Run exports and the evidence drawer's capture link and source types.
    {"doc.plaintext", "file-type"},
    {"waveform.path.ecg.rectangle", "square-activity"},
    {"doc.viewfinder", "scan-text"},
    {"brain.head.profile", "brain-circuit"},
    {"link", "link"},
};

} // namespace

std::span<const SymbolEntry> symbolTable() { return kSymbols; }

std::optional<std::string_view> iconFileForSymbol(std::string_view systemName) {
  for (const SymbolEntry &entry : kSymbols)
    if (entry.systemName == systemName)
      return entry.iconFile;
  return std::nullopt;
}

} // namespace lv
