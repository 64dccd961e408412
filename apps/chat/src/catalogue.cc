/*
 * Builds the tree of resources, and the actions on each, that a view offers for a chat document.
 * catalogue reads workspaces, channels, categories and people, and sorts the first three by their
 * stored order. It nests each channel and category under the workspace whose id it names, then
 * appends one People resource. Command actions encode a ChatOperation under kOperationKind. Edit
 * actions encode a ChatAction under kActionKind, and parameterised ones read the text argument
 * `value` only when their builder runs. The ChatView supplies the acting person and an optional
 * clock through a ChannelContext, which catalogue fills once and shares with every channel it
 * builds.
 */
#include "chat/catalogue.h"

#include <algorithm>
#include <chrono>

#include "chat/action_json.h"
#include "chat/mentions.h"
#include "chat/operation.h"
#include "vesk/uuid.h"
#include "vesk/white_space.h"
#include "vesk_actions/view_contract.h"

namespace chat {
namespace {

using vesk_actions::ActionArgs;
using vesk_actions::ActionParam;
using vesk_actions::ActionSpec;
using vesk_actions::EncodedAction;
using vesk_actions::Resource;

// Whole seconds since the system clock's epoch. It stamps posted messages when the view brings no
// clock of its own.
std::uint64_t wall_clock_seconds() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// Actions are serialised with encode_action under kActionKind. Operations are stored as their JSON
// dump under kOperationKind.
EncodedAction encoded(const ChatAction& action) { return EncodedAction::encoded(kActionKind, encode_action(action)); }
EncodedAction encoded(const ChatOperation& operation) {
  return EncodedAction::encoded(kOperationKind, to_json(operation).dump());
}

// The operation is moved into the builder once. The builder ignores its arguments and yields that
// same operation on every call.
ActionSpec command(const char* id, std::string label, ChatOperation operation) {
  return ActionSpec(id, std::move(label))
      .with_contract(vesk_actions::contract::view_command())
      .with_builder([operation = std::move(operation)](const ActionArgs&) { return encoded(operation); });
}

ActionSpec edit(const char* id, std::string label, ChatAction action) {
  // Every edit is marked as changing the document. Its builder always returns the captured action,
  // whatever arguments it gets.
  ActionSpec spec = ActionSpec(id, std::move(label))
                        .edits_document()
                        .with_builder([action = std::move(action)](const ActionArgs&) { return encoded(action); });
  // The flag is keyed on the id alone, so both the channel delete and the category delete built
  // here are marked destructive.
  if (spec.id == "delete") spec.destructive();
  return spec;
}

// Every action here names its text parameter "value", and each builder reads it back with
// args.text("value").
ActionParam value_param(bool required, const char* label) { return ActionParam::text("value", required, label); }

// A text parameter `value` whose bound text the builder turns into an action.
ActionSpec edit_with_value(const char* id, std::string label, const char* param_label, const char* placeholder,
                           std::function<ChatAction(std::string)> build) {
  return ActionSpec(id, std::move(label))
      .edits_document()
      .with_param(value_param(true, param_label).with_placeholder(placeholder))
      .with_builder([build = std::move(build)](const ActionArgs& args) {
        auto value = args.text("value");
        // A missing or unusable required value becomes an invalid-arguments result carrying the
        // error's display text, and `build` is never called.
        if (!value) return EncodedAction::invalid_arguments(value.error().display());
        return encoded(build(std::move(*value)));
      });
}

// For example, "  general " gives "general", while "   " or "" gives the fallback.
std::string trimmed_or(std::string_view value, std::string_view fallback) {
  auto trimmed = vesk::trim_white_space(value);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

template <typename R>
void sort_by_order(std::vector<R>& records) {
  // Records with no order sort as 0, and equal orders keep the order they were read in. For
  // example, orders {2, none, 1} come out as none, 1, 2.
  std::stable_sort(records.begin(), records.end(),
                   [](const R& a, const R& b) { return a.order.value_or(0) < b.order.value_or(0); });
}

// What a channel's resource and its call offer; `view` decides the author and the reader.
struct ChannelContext {
  // Held by reference, so the document and view must outlive the context. The people list is a
  // copy read once per catalogue.
  const automerge::Document& document;
  const ChatView& view;
  std::vector<Person> people;
};

// A channel's call, identified as "chat.call:<channel id>". The label falls back to the channel id
// when the channel has no name.
Resource call_resource(const ChannelContext& ctx, const Channel& channel, const std::string& workspace) {
  std::string name = channel.name.value_or(channel.id);
  Resource call("chat.call:" + channel.id, "chat.call", "Call: " + name);
  call.with_action(command("open", "Open call conversation", operation::OpenChannel{workspace, channel.id}));
  auto state = read_call_state(ctx.document, channel.id, ctx.view.person);
  // No stored call state for the viewer means they are not in the call, so besides open only
  // "join" is offered.
  if (!state) {
    call.with_action(edit("join", "Join call", action::JoinCall{channel.id, ctx.view.person}));
    return call;
  }
  call.with_action(edit("leave", "Leave call", action::LeaveCall{channel.id, ctx.view.person}));
  // A snapshot of the viewer's current flags, with missing flags read as false. Every toggle below
  // starts from it.
  action::SetCallState now{channel.id,
                           ctx.view.person,
                           state->talking.value_or(false),
                           state->muted.value_or(false),
                           state->deafened.value_or(false),
                           state->audio_only.value_or(false)};
  // Copies the snapshot and negates only the flag passed in. For example, with muted true and
  // deafened false it yields muted false and deafened still false, which becomes the "unmute"
  // action.
  auto flipped = [&](bool action::SetCallState::*flag) {
    auto next = now;
    next.*flag = !(now.*flag);
    return next;
  };
  // Each pair offers only the action that changes the current state, and the id and label tell the
  // user which direction it goes.
  call.with_action(now.muted ? edit("unmute", "Unmute", flipped(&action::SetCallState::muted))
                             : edit("mute", "Mute", flipped(&action::SetCallState::muted)));
  call.with_action(now.deafened ? edit("undeafen", "Undeafen", flipped(&action::SetCallState::deafened))
                                : edit("deafen", "Deafen", flipped(&action::SetCallState::deafened)));
  call.with_action(now.audio_only ? edit("enable-camera", "Enable camera", flipped(&action::SetCallState::audio_only))
                                  : edit("audio-only", "Audio only", flipped(&action::SetCallState::audio_only)));
  return call;
}

Resource channel_resource(const ChannelContext& ctx, const Channel& channel, const std::string& workspace) {
  Resource resource("chat.channel:" + channel.id, "chat.channel", channel.name.value_or(channel.id));
  resource.with_action(command("open", "Open conversation", operation::OpenChannel{workspace, channel.id}));

  // An empty clock in the view falls back to the wall clock. The chosen clock is copied into the
  // post builder.
  auto now_seconds = ctx.view.now_seconds ? ctx.view.now_seconds : std::function<std::uint64_t()>(wall_clock_seconds);
  // The channel id, author and people are copied when the catalogue is built. The id, timestamp
  // and mentions are fixed only when the builder runs, so every post gets a fresh "m_"-prefixed v4
  // uuid.
  resource.with_action(edit_with_value("post", "Post message", "Message", "type a message…",
                                       [channel = channel.id, author = ctx.view.person, people = ctx.people,
                                        now_seconds](std::string text) -> ChatAction {
                                         action::SendMessage message;
                                         message.channel = channel;
                                         message.id = "m_" + vesk::Uuid::new_v4().to_string();
                                         message.author = author;
                                         message.ts = now_seconds();
                                         // Mentions are found in the text before it is moved into
                                         // the message on the next line.
                                         message.mentions = find_mentions(text, people);
                                         message.text = std::move(text);
                                         return message;
                                       }));

  // The path is optional. A missing value is passed on as an empty path to the ImportAttachment
  // operation rather than being rejected.
  resource.with_action(ActionSpec("attach", "Attach file")
                           .with_contract(vesk_actions::Contract{})
                           .with_param(value_param(false, "File path").with_example("/var/workspace/report.pdf"))
                           .with_builder([channel = channel.id](const ActionArgs& args) {
                             auto path = args.text("value");
                             return encoded(ChatOperation(operation::ImportAttachment{channel, path ? *path : ""}));
                           }));
  resource.with_action(edit_with_value("rename", "Rename channel", "Name", "channel name…",
                                       [id = channel.id](std::string name) -> ChatAction {
                                         return action::RenameChannel{id, std::move(name)};
                                       }));
  bool archived = channel.archived.value_or(false);
  // The action carries the opposite of the current archived flag, which counts as false when
  // absent.
  resource.with_action(edit(archived ? "unarchive" : "archive", archived ? "Unarchive channel" : "Archive channel",
                            action::ArchiveChannel{channel.id, !archived}));
  // The count is taken when the catalogue is built, not when the action runs, and it counts
  // top-level messages only.
  resource.with_action(edit("mark-read", "Mark as read",
                            action::MarkRead{channel.id, ctx.view.person, top_level_message_count(ctx.document, channel.id)}));
  resource.with_action(edit("delete", "Delete channel", action::DeleteChannel{channel.id}));
  // Only channels whose kind is exactly "voice" get a call child.
  if (channel.kind == "voice") resource.with_child(call_resource(ctx, channel, workspace));
  return resource;
}

Resource category_resource(const Category& category, const std::string& workspace) {
  Resource resource("chat.category:" + category.id, "chat.category", category.name.value_or(category.id));
  resource.with_action(command("open", "Open category", operation::OpenCategory{workspace, category.id}));
  resource.with_action(edit_with_value("rename", "Rename category", "Name", "category name…",
                                       [id = category.id](std::string name) -> ChatAction {
                                         return action::RenameCategory{id, std::move(name)};
                                       }));
  bool collapsed = category.collapsed.value_or(false);
  // The action sets the opposite of the current collapsed flag; a missing flag counts as not
  // collapsed.
  resource.with_action(edit(collapsed ? "expand" : "collapse", collapsed ? "Expand category" : "Collapse category",
                            action::SetCategoryCollapsed{category.id, !collapsed}));
  resource.with_action(edit("delete", "Delete category", action::DeleteCategory{category.id}));
  return resource;
}

Resource workspace_resource(const Workspace& workspace) {
  // The label is always "Workspace", whatever the workspace's stored name.
  Resource resource("chat.workspace:" + workspace.id, "chat.workspace", "Workspace");
  resource.with_action(command("open", "Open workspace", operation::OpenWorkspace{workspace.id}));
  resource.with_action(
      ActionSpec("new-channel", "New channel")
          .edits_document()
          .with_param(value_param(false, "Name").with_placeholder("channel name…"))
          .with_builder([id = workspace.id](const ActionArgs& args) {
            auto value = args.text("value");
            // A new channel gets a "c_"-prefixed v4 uuid and the Text kind. A missing or blank
            // name becomes "new-channel".
            return encoded(action::CreateChannel{id, "", "c_" + vesk::Uuid::new_v4().to_string(),
                                                 trimmed_or(value ? *value : "", "new-channel"), ChannelKind::Text});
          }));
  resource.with_action(
      ActionSpec("new-category", "New category")
          .edits_document()
          .with_param(value_param(false, "Name").with_placeholder("category name…"))
          .with_builder([id = workspace.id](const ActionArgs& args) {
            auto value = args.text("value");
            // A new category gets a "cat_"-prefixed v4 uuid. A missing or blank name becomes "New
            // Category".
            return encoded(action::CreateCategory{id, "cat_" + vesk::Uuid::new_v4().to_string(),
                                                  trimmed_or(value ? *value : "", "New Category")});
          }));
  return resource;
}

}  // namespace

std::vector<Resource> catalogue(const automerge::Document& document, const ChatView& view) {
  // People are read once. They serve both the mention lookup in every channel's post action and
  // the People list below.
  ChannelContext ctx{document, view, read_people(document)};
  auto workspaces = read_workspaces(document);
  auto channels = read_channels(document);
  auto categories = read_categories(document);
  sort_by_order(workspaces);
  sort_by_order(channels);
  sort_by_order(categories);

  std::vector<Resource> out;
  // Channels come before categories under each workspace, each in sorted order. A channel or
  // category naming no listed workspace appears nowhere.
  for (const auto& workspace : workspaces) {
    Resource resource = workspace_resource(workspace);
    for (const auto& channel : channels) {
      if (channel.workspace == workspace.id) resource.with_child(channel_resource(ctx, channel, workspace.id));
    }
    for (const auto& category : categories) {
      if (category.workspace == workspace.id) resource.with_child(category_resource(category, workspace.id));
    }
    out.push_back(std::move(resource));
  }

  // The People resource is always appended last, even when no people are stored.
  Resource people("chat.people", "chat.people", "People");
  for (const auto& person : ctx.people) {
    people.with_child(Resource("chat.person:" + person.id, "chat.person", person.name.value_or(person.id))
                          .with_action(command("open", "Open person", operation::OpenPerson{person.id})));
  }
  out.push_back(std::move(people));
  return out;
}

}  // namespace chat
