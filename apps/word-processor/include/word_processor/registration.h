// The word processor as a caller registers it: package "so.vesk.word-processor", resources under
// "word-processor.", every rich-text document (asked last: it claims what no other application
// does), actions of the kind "word-processor.action".
#pragma once

#include <memory>

#include "vesk_actions/app_registration.h"
#include "word_processor/action.h"

namespace word_processor {

inline constexpr const char* kActionKind = "word-processor.action";
inline constexpr const char* kOperationKind = "word-processor.operation";

// The registration; its decoder holds no mutable state and may be shared. The catalogue is built
// for the view the standpoint describes; the content another application can be opened onto is the
// image under the caret, or else the one block commands would act on.
const vesk_actions::AppRegistration& registration();

// The action as the decoder would hand it out, for callers that already hold the value (the
// agent's own edits): nothing is encoded only to be read back.
std::unique_ptr<vesk_actions::ApplicableAction> applicable(WordProcessorAction action);

}  // namespace word_processor
