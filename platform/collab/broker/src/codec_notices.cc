// Room notices: joined, caret, caret range and the activity record with its phase and target.
#include "codec.h"

namespace vesk_ui::wire::codec {
namespace {

// Reads the phase union by its tag: FinishedWithoutChange and Failed carry an outcome, Progress
// and Cancelled carry text, and the other three are empty markers. A tag that matches none of the
// seven cases leaves the switch and ends in the Malformed throw below.
notice::Phase r_phase(s::Activity::Phase::Reader r) {
  switch (r.which()) {
    case s::Activity::Phase::STARTED: return notice::phase::Started{};
    case s::Activity::Phase::FINISHED: return notice::phase::Finished{};
    case s::Activity::Phase::FINISHED_WITHOUT_CHANGE:
      return notice::phase::FinishedWithoutChange{r_outcome(r.getFinishedWithoutChange())};
    case s::Activity::Phase::IN_PROGRESS: return notice::phase::InProgress{};
    case s::Activity::Phase::PROGRESS: return notice::phase::Progress{text(r.getProgress())};
    case s::Activity::Phase::FAILED: return notice::phase::Failed{r_outcome(r.getFailed())};
    case s::Activity::Phase::CANCELLED: return notice::phase::Cancelled{text(r.getCancelled())};
  }
  throw Malformed{"an activity phase of unknown form"};
}

// This is the writing side of r_phase. Each alternative of the variant sets the matching union
// member. Progress stores value_json and Cancelled stores reason, each as plain text.
void w_phase(s::Activity::Phase::Builder b, const notice::Phase& phase) {
  std::visit(Overloaded{
                 [&](const notice::phase::Started&) { b.setStarted(); },
                 [&](const notice::phase::Finished&) { b.setFinished(); },
                 [&](const notice::phase::FinishedWithoutChange& p) {
                   w_outcome(b.initFinishedWithoutChange(), p.outcome);
                 },
                 [&](const notice::phase::InProgress&) { b.setInProgress(); },
                 [&](const notice::phase::Progress& p) { b.setProgress(as_text(p.value_json)); },
                 [&](const notice::phase::Failed& p) { w_outcome(b.initFailed(), p.outcome); },
                 [&](const notice::phase::Cancelled& p) { b.setCancelled(as_text(p.reason)); },
             },
             phase);
}

// A target has three forms. None carries nothing, Element carries an id and File carries a path,
// the last two as text. An unknown tag throws Malformed.
notice::Target r_target(s::Activity::Target::Reader r) {
  switch (r.which()) {
    case s::Activity::Target::NONE: return notice::target::None{};
    case s::Activity::Target::ELEMENT: return notice::target::Element{text(r.getElement())};
    case s::Activity::Target::FILE: return notice::target::File{text(r.getFile())};
  }
  throw Malformed{"an activity target of unknown form"};
}

void w_target(s::Activity::Target::Builder b, const notice::Target& target) {
  std::visit(Overloaded{
                 [&](const notice::target::None&) { b.setNone(); },
                 [&](const notice::target::Element& t) { b.setElement(as_text(t.id)); },
                 [&](const notice::target::File& t) { b.setFile(as_text(t.path)); },
             },
             target);
}

// Copies each field of the activity. attribution_json goes through r_opt, so an absent value stays
// nullopt rather than becoming an empty string. Phase and target are nested unions read by the
// helpers above, so a malformed one throws out of this whole read.
notice::Activity r_activity(s::Activity::Reader r) {
  notice::Activity a;
  a.invocation = text(r.getInvocation());
  a.action = text(r.getAction());
  a.action_label = text(r.getActionLabel());
  a.application_label = text(r.getApplicationLabel());
  a.application = text(r.getApplication());
  a.actor = text(r.getActor());
  a.resource_id = text(r.getResourceId());
  a.resource_kind = text(r.getResourceKind());
  a.resource_label = text(r.getResourceLabel());
  a.summary = text(r.getSummary());
  a.attribution_json = r_opt(r.getAttributionJson());
  a.sequence = r.getSequence();
  a.phase = r_phase(r.getPhase());
  a.target = r_target(r.getTarget());
  return a;
}

// Writes the same fields that r_activity reads. The nested attribution, phase and target members
// are created through their init calls before the helpers fill their builders.
void w_activity(s::Activity::Builder b, const notice::Activity& a) {
  b.setInvocation(as_text(a.invocation));
  b.setAction(as_text(a.action));
  b.setActionLabel(as_text(a.action_label));
  b.setApplicationLabel(as_text(a.application_label));
  b.setApplication(as_text(a.application));
  b.setActor(as_text(a.actor));
  b.setResourceId(as_text(a.resource_id));
  b.setResourceKind(as_text(a.resource_kind));
  b.setResourceLabel(as_text(a.resource_label));
  b.setSummary(as_text(a.summary));
  w_opt(b.initAttributionJson(), a.attribution_json);
  b.setSequence(a.sequence);
  w_phase(b.initPhase(), a.phase);
  w_target(b.initTarget(), a.target);
}

}  // namespace

// Decodes a room notice by its tag. Caret carries one offset and CaretRange a start and an end,
// each with a location. The numbers pass through as they are: nothing here checks that start is at
// most end. An unknown tag throws Malformed.
RoomNotice r_notice(s::RoomNotice::Reader r) {
  switch (r.which()) {
    case s::RoomNotice::JOINED: return notice::Joined{text(r.getJoined())};
    case s::RoomNotice::CARET: {
      auto c = r.getCaret();
      return notice::Caret{r_location(c.getLocation()), c.getOffset()};
    }
    case s::RoomNotice::CARET_RANGE: {
      auto c = r.getCaretRange();
      return notice::CaretRange{r_location(c.getLocation()), c.getStart(), c.getEnd()};
    }
    case s::RoomNotice::ACTIVITY: return r_activity(r.getActivity());
  }
  throw Malformed{"a room notice of unknown form"};
}

// The writing side of r_notice. Each alternative of the variant initialises its own union member
// and fills it; Activity hands its builder to w_activity.
void w_notice(s::RoomNotice::Builder b, const RoomNotice& n) {
  std::visit(Overloaded{
                 [&](const notice::Joined& j) { b.setJoined(as_text(j.room)); },
                 [&](const notice::Caret& c) {
                   auto cb = b.initCaret();
                   w_location(cb.initLocation(), c.location);
                   cb.setOffset(c.offset);
                 },
                 [&](const notice::CaretRange& c) {
                   auto cb = b.initCaretRange();
                   w_location(cb.initLocation(), c.location);
                   cb.setStart(c.start);
                   cb.setEnd(c.end);
                 },
                 [&](const notice::Activity& a) { w_activity(b.initActivity(), a); },
             },
             n);
}

}  // namespace vesk_ui::wire::codec
