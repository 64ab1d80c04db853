// How the web chart's frames reach the window: through the GPU's compositor where there is one, else
// as images painted with the rest of the window, so that a software GL never composes the window.
#pragma once

#include <QString>

namespace lv {

// True for the GL_RENDERER text of a rasteriser that runs on the processor (Mesa's llvmpipe,
// softpipe and swrast, SwiftShader); false for an empty text.
bool isSoftwareGlRenderer(const QString &renderer);

// Chooses, once, before the first web view exists: when the display's GL is missing or renders in
// software, Qt Quick (under each web view) renders in software. Then no widget of the window is a
// GL texture, and the window is flushed as the other widget windows are. An explicit
// QT_QUICK_BACKEND or QSG_RHI_BACKEND is left to decide.
void chooseWebChartComposition();

// True when the web views of this process paint in software (after the choice above).
bool webChartPaintsInSoftware();

} // namespace lv
