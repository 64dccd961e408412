// Pieces the parts of the photos catalogue share: the resources that state a fact (counts, long
// texts cut into parts, label lists, provenance), how actions that edit the library are made, and
// how builders read the arguments a planner bound.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "photos/action.h"
#include "photos/local_analysis.h"
#include "photos/operation.h"
#include "photos/records.h"
#include "vesk_actions/params.h"
#include "vesk_actions/resource.h"

namespace photos::catalogue_parts {

using vesk_actions::ActionArgs;
using vesk_actions::ActionParam;
using vesk_actions::ActionSpec;
using vesk_actions::EncodedAction;
using vesk_actions::Resource;

// ---- resources that state facts ----

// "{n} {noun}", with "s" appended unless n is 1.
std::string counted(std::uint64_t n, std::string_view noun);

// A child without actions stating a count: id = the parent's id + "#count", kind "photos.count".
Resource count_child(const std::string& parent_id, std::string label);
// "{n} photographs" (no singular form).
Resource photographs_count_child(const std::string& parent_id, std::uint64_t n);

// A text cut into parts of at most 480 bytes (never inside a character), the first 12 shown as
// children; the label counts characters and all parts.
Resource long_text(std::string id, std::string kind, std::string_view title, std::string_view text);

// A list of labels, one child per label.
Resource label_list(std::string id, std::string kind, std::string_view noun, const std::vector<std::string>& labels);

// Who or what made an analysis: one child per provenance field.
Resource provenance(const std::string& parent_id, std::string_view title, const AnalysisProvenance& provenance);

// ---- actions ----

using PhotosActionBuilder = std::function<PhotosAction(const ActionArgs&)>;

// The encoded form of a library edit under "photos.action".
EncodedAction encode_edit(const PhotosAction& action);

// An action that edits the shared library; its builder turns the bound arguments into the edit.
ActionSpec edit_action(std::string id, std::string label, PhotosActionBuilder builder);
// One that always builds the same edit.
ActionSpec fixed_edit(std::string id, std::string label, PhotosAction action);

// An application operation (views, jobs, the clipboard) with a note; nothing when it cannot be
// encoded. `add_operation` puts it on the resource when there is one.
std::optional<ActionSpec> operation_spec(std::string id, std::string label, const PhotosOperation& op,
                                    std::optional<std::string> note = std::nullopt);
void add_operation(Resource& resource, std::string id, std::string label, const PhotosOperation& op,
                   std::optional<std::string> note = std::nullopt);

// The analysis job `op` as an action: its note when a local model is ready, otherwise
// "Unavailable: {message}" and the action marked unavailable.
void add_analysis_job(Resource& resource, std::string id, std::string label, const PhotosOperation& op,
                      std::string_view available_note, const LocalAnalysis& local_analysis);

// ---- parameters ----

ActionParam text_param(std::string name, bool required, std::string description);
ActionParam number_param(std::string name, bool required, std::string description);
ActionParam boolean_param(std::string name, bool required, std::string description);
// "photo_ids": a JSON array of 0 or 1 to 256 distinct non-empty ids.
ActionParam photo_ids_param(bool required, std::string description, int min_items);

// ---- reading bound arguments ----

std::optional<std::string> text_arg(const ActionArgs& args, std::string_view name);
// Trimmed; absent when missing or blank.
std::optional<std::string> optional_text_arg(const ActionArgs& args, std::string_view name);
// Trimmed; empty when missing.
std::string trimmed_text_arg(const ActionArgs& args, std::string_view name);
// Split at ",", each piece trimmed, empty pieces dropped.
std::vector<std::string> labels_arg(const ActionArgs& args, std::string_view name);
// Not-a-number when missing or not a number.
double number_arg(const ActionArgs& args, std::string_view name);
bool boolean_arg(const ActionArgs& args, std::string_view name, bool when_missing = false);
// The strings of the "photo_ids" array unchanged; any other element becomes U+0000, which no
// photograph id rule accepts, so the edit is refused when it is applied.
std::vector<std::string> photo_ids_arg(const ActionArgs& args);

}  // namespace photos::catalogue_parts
