// The status record lives in the core, so that Qt-free rules can write status lines too.
#pragma once

#include "core/foundation/DiagnosticStatus.hpp"
