// The sentence a transport failure shows the user, shared by the curl client and test seams.
#pragma once

#include "core/foundation/Http.hpp"

#include <string>

namespace lv {

// The user-facing sentence of `failure` ("The request timed out.", ...).
std::string httpFailureMessage(HttpFailure failure);

} // namespace lv
