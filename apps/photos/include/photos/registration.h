// The photo editor as a caller registers it: package "so.vesk.photos", resources under "photos.",
// library documents (see `claims_document`), actions of the kind "photos.action".
#pragma once

#include "vesk_actions/app_registration.h"

namespace photos {

// The registration; its decoder holds no mutable state. The photo editor has no caret or selection
// a caller could stand in, so the standpoint changes nothing of its catalogue.
const vesk_actions::AppRegistration& registration();

}  // namespace photos
