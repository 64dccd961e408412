// Tally: the smallest complete application, for tests of the registration frame. Its document holds
// one number at the root key `tally`; its one action, "Count one more", adds one to it.
#pragma once

#include <cstdint>

#include "automerge/document.h"
#include "vesk_actions/app_registration.h"

namespace tally {

// A tally document counting from `start`.
automerge::Document tally_document(std::int64_t start);

// The count the document holds; nothing when it is no tally document.
std::optional<std::int64_t> count_of(const automerge::Document& document);

const vesk_actions::AppRegistration& registration();

}  // namespace tally
