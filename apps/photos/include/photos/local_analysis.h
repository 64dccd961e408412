// Whether this device has a local image-analysis model ready, as the provider configuration says.
//
// The answer is asked anew each time (the configuration is read from its file every call), since
// a person may install or start a model while the agent runs.
#pragma once

#include <string>
#include <variant>

#include "kestrow/provider_config.h"
#include "vesk/error.h"

namespace photos {

inline constexpr const char* kLocalVisionUnavailableCode = "local_vision_unavailable";
inline constexpr const char* kLocalVisionUnavailableMessage =
    "No verified local image-analysis model is ready. Install and start one in Settings.";

struct LocalAnalysisReady {
  std::string model_label;  // the model that would run, as the configuration names it
  bool operator==(const LocalAnalysisReady&) const = default;
};
struct LocalAnalysisUnavailable {
  std::string message;
  bool operator==(const LocalAnalysisUnavailable&) const = default;
};
using LocalAnalysis = std::variant<LocalAnalysisReady, LocalAnalysisUnavailable>;

// The answer for a configuration as read: a configuration that did not load, one without an
// active profile, or an active profile offering no local image-analysis model is unavailable.
LocalAnalysis local_analysis_for(const vesk::Result<kestrow::ProviderConfig>& config);

// Reads the agent's provider configuration and answers for it.
LocalAnalysis local_analysis_availability();

}  // namespace photos
