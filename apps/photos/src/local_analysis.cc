/*
 * Reports local image analysis as ready, with the model's display label, only when a loaded
 * provider configuration has an active profile naming a local image model; each missing step
 * yields the unavailable message.
 */
#include "photos/local_analysis.h"

namespace photos {

LocalAnalysis local_analysis_for(const vesk::Result<kestrow::ProviderConfig>& config) {
  const LocalAnalysisUnavailable unavailable{kLocalVisionUnavailableMessage};
  if (!config) return unavailable;
  const kestrow::ProviderProfile* profile = config->active_profile();
  if (profile == nullptr) return unavailable;
  const kestrow::ModelDescriptor* model = profile->local_image_model();
  if (model == nullptr) return unavailable;
  return LocalAnalysisReady{model->display_label()};
}

LocalAnalysis local_analysis_availability() { return local_analysis_for(kestrow::ProviderConfig::load()); }

}  // namespace photos
