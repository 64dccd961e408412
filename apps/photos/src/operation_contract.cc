/*
 * Gives each PhotosOperation the action contract and facet tags that vesk_actions attaches to it,
 * and builds action specs from encoded operations. group_of sorts operations into presentation,
 * analysis-job or default contracts, while operation_facets assigns tags through its own chain of
 * checks; both use the same membership predicates. operation_action encodes first and returns
 * nothing if that fails, so a spec exists only with its encoded payload and contract.
 */
#include "photos/operation_contract.h"

#include "vesk_actions/view_contract.h"

namespace photos {
namespace {

namespace op = operation;
using vesk_actions::Contract;
using vesk_actions::contract::Execution;
using vesk_actions::contract::Permission;
using vesk_actions::contract::ResultKind;
using vesk_actions::contract::Retry;
using vesk_actions::contract::Risk;

// Chooses only the contract's base shape; facets are added afterwards for every group.
enum class Group { Presentation, AnalysisJob, Default };

template <typename T>
bool holds(const PhotosOperation& operation) {
  return std::holds_alternative<T>(operation);
}

// ViewLibraryAnalysis is left out here; group_of adds it to the presentation group separately, and
// operation_facets gives it an extra local-analysis tag.
bool is_presentation(const PhotosOperation& o) {
  return holds<op::View>(o) || holds<op::ViewLibrary>(o) || holds<op::ViewTimeline>(o) || holds<op::ViewPeople>(o) ||
         holds<op::ViewFavorites>(o) || holds<op::ViewAlbums>(o) || holds<op::ViewPlaces>(o) ||
         holds<op::ViewPlace>(o) || holds<op::ViewAlbum>(o) || holds<op::ViewFolder>(o) || holds<op::ViewPerson>(o) ||
         holds<op::ViewTag>(o) || holds<op::ViewObject>(o) || holds<op::ViewPet>(o);
}

// AnalyzePeopleLibrary is left out because it gets its own not-shared facets, and
// PauseLibraryAnalysis because it only controls a job.
bool is_shared_analysis(const PhotosOperation& o) {
  return holds<op::AnalyzeLibrary>(o) || holds<op::ResumeLibraryAnalysis>(o) ||
         holds<op::RetryLibraryAnalysisFailures>(o) || holds<op::AnalyzeText>(o) || holds<op::AnalyzeImage>(o);
}

// These operations get file_facets, but group_of never names them, so their contract keeps its
// default values.
bool is_file(const PhotosOperation& o) {
  return holds<op::Open>(o) || holds<op::ImportDirectory>(o) || holds<op::ImportCameraMedia>(o) ||
         holds<op::ReindexDirectory>(o) || holds<op::ExportEditedContent>(o) || holds<op::Save>(o);
}

Group group_of(const PhotosOperation& o) {
  if (is_presentation(o) || holds<op::ViewLibraryAnalysis>(o)) return Group::Presentation;
  if (is_shared_analysis(o) || holds<op::AnalyzePeopleLibrary>(o)) return Group::AnalysisJob;
  return Group::Default;
}

// The same list serves file operations and the file and directory action contracts, so their tags
// match.
std::vector<std::string> file_facets() { return {"device-local", "filesystem", "portal", "sensitive-path"}; }

}  // namespace

// Each operation takes the tags of the first check it matches; anything left at the end gets the
// clipboard tags.
std::vector<std::string> operation_facets(const PhotosOperation& o) {
  if (is_presentation(o)) return {"device-local", "presentation"};
  if (holds<op::ViewLibraryAnalysis>(o)) return {"device-local", "presentation", "local-analysis"};
  if (holds<op::ManagePeopleRecognition>(o)) {
    return {"device-local", "privacy-sensitive", "signed-model", "settings-route"};
  }
  if (holds<op::EnablePeopleRecognition>(o)) return {"device-local", "privacy-sensitive", "explicit-consent"};
  if (holds<op::AnalyzePeopleLibrary>(o)) {
    return {"device-local", "privacy-sensitive", "local-analysis", "biometric", "explicit-consent", "not-shared"};
  }
  if (is_shared_analysis(o)) return {"device-local", "privacy-sensitive", "local-analysis", "explicit-share"};
  if (holds<op::PauseLibraryAnalysis>(o)) return {"device-local", "local-analysis", "job-control"};
  if (is_file(o)) return file_facets();
  return {"device-local", "clipboard"};  // Copy and ShareReference
}

Contract operation_contract(const PhotosOperation& o) {
  Contract contract;
  switch (group_of(o)) {
    case Group::Presentation:
      // Showing something changes nothing anyone else sees, so it may be repeated at will.
      contract = vesk_actions::contract::view_command();
      break;
    case Group::AnalysisJob:
      // A local model job runs on after it is started and may be stopped; its result is shared.
      contract.with_permission(Permission::Write)
          .with_risk(Risk::Sensitive)
          .with_retry(Retry::RetryWithInvocationId)
          .with_execution(Execution::background(true))
          .with_result(ResultKind::job());
      break;
    // File and clipboard operations, together with ManagePeopleRecognition,
    // EnablePeopleRecognition and PauseLibraryAnalysis, keep a default-constructed contract.
    case Group::Default:
      break;
  }
  // Runs after the switch, so it applies to whichever base was chosen, including the one
  // view_command returned.
  contract.with_facets(operation_facets(o));
  return contract;
}

Contract file_action_contract() {
  Contract contract;
  contract.with_risk(Risk::Sensitive).with_facets(file_facets());
  return contract;
}

// Starts from the file contract, so it carries the same Sensitive risk and file facets, then ends
// with device-local, filesystem, portal, sensitive-path and bounded-index.
Contract directory_action_contract() {
  Contract contract = file_action_contract();
  contract.facets.push_back("bounded-index");
  return contract;
}

vesk::Result<vesk_actions::EncodedAction> encode_operation(const PhotosOperation& operation) {
  // VESK_TRY returns early with the encoding failure.
  auto text = VESK_TRY(encode_operation_text(operation));
  return vesk_actions::EncodedAction::encoded(kOperationKind, std::move(text));
}

std::optional<vesk_actions::ActionSpec> operation_action(std::string id, std::string label,
                                                         const PhotosOperation& operation) {
  auto encoded = encode_operation(operation);
  // A failed encoding yields no action at all rather than one without a payload; the error text is
  // dropped here.
  if (!encoded) return std::nullopt;
  vesk_actions::ActionSpec spec(std::move(id), std::move(label));
  spec.with_encoded(std::move(*encoded)).with_contract(operation_contract(operation));
  return spec;
}

}  // namespace photos
