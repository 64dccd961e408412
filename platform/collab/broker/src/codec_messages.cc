// Messages a participant sends and events it receives; they nest each other (a Deliver carries an
// event, a Request carries a message), so both directions live here.
#include "codec.h"

#include <memory>

namespace vesk_ui::wire::codec {

// One case per message kind, with the budget passed on to the catalogue reader and to the event
// nested in a Deliver. A kind not listed throws Malformed carrying its number, for example "a
// message of unknown kind 20".
Message r_message(s::Message::Reader r, ListBudget& lists) {
  switch (r.which()) {
    case s::Message::DOCUMENT_STATE:
      // Document bytes are copied as raw data and never repaired; the incremental flag travels
      // with them.
      return message::DocumentState{r.getDocumentState().getIncremental(), bytes_of(r.getDocumentState().getBytes())};
    case s::Message::DOCUMENT_REQUEST: return message::DocumentRequest{};
    case s::Message::ROOM_NOTICE: return message::Notice{r_notice(r.getRoomNotice())};
    case s::Message::ACTION_REQUEST: {
      auto a = r.getActionRequest();
      // Aggregate initialisation is positional, so this order must follow the field order of
      // ActionRequest: request id, route number, resource id, action id, arguments, then context.
      return message::ActionRequest{a.getRequestId(),         a.getRouteNumber(),
                                    text(a.getResourceId()),  text(a.getActionId()),
                                    text(a.getArgumentsJson()), text(a.getContextJson())};
    }
    case s::Message::OPEN_APPLICATION_REQUEST: {
      auto o = r.getOpenApplicationRequest();
      return message::OpenApplicationRequest{o.getRequestId(), text(o.getApplication()), r_opt(o.getContent())};
    }
    case s::Message::STATUS_QUERY:
      return message::StatusQuery{r.getStatusQuery().getRequestId(), r.getStatusQuery().getInvocation()};
    case s::Message::CANCEL_REQUEST:
      return message::CancelRequest{r.getCancelRequest().getRequestId(), r.getCancelRequest().getInvocation()};
    case s::Message::TASK_ACTION_REQUEST: {
      auto t = r.getTaskActionRequest();
      // This lease is read through text and so is repaired to UTF-8, whereas r_envelope keeps its
      // lease exactly as received.
      return message::TaskActionRequest{t.getRequestId(),        t.getRunId(),           text(t.getLease()),
                                        t.getRouteNumber(),      text(t.getResourceId()), text(t.getActionId()),
                                        text(t.getArgumentsJson()), text(t.getContextJson())};
    }
    case s::Message::TASK_RUN_UPDATE: {
      auto u = r.getTaskRunUpdate();
      message::TaskRunUpdate out;
      auto update = u.getUpdate();
      // Accepted sets only the kind and leaves out.text empty. Every other kind also stores its
      // text, and an unlisted update form is refused.
      switch (update.which()) {
        case s::TaskRunUpdate::Update::ACCEPTED: out.kind = message::TaskRunUpdate::Kind::Accepted; break;
        case s::TaskRunUpdate::Update::PROGRESS:
          out.kind = message::TaskRunUpdate::Kind::Progress;
          out.text = text(update.getProgress());
          break;
        case s::TaskRunUpdate::Update::COMPLETED:
          out.kind = message::TaskRunUpdate::Kind::Completed;
          out.text = text(update.getCompleted());
          break;
        case s::TaskRunUpdate::Update::FAILED:
          out.kind = message::TaskRunUpdate::Kind::Failed;
          out.text = text(update.getFailed());
          break;
        case s::TaskRunUpdate::Update::CANCELLED:
          out.kind = message::TaskRunUpdate::Kind::Cancelled;
          out.text = text(update.getCancelled());
          break;
        default: throw Malformed{"a task run update of unknown form"};
      }
      out.lease = text(u.getLease());
      out.run_id = u.getRunId();
      return out;
    }
    case s::Message::CANCELLATION_STATUS_QUERY: {
      auto q = r.getCancellationStatusQuery();
      return message::CancellationStatusQuery{q.getRequestId(), text(q.getLease()), q.getRunId()};
    }
    case s::Message::ACTION_CATALOGUE: return message::PublishCatalogue{r_catalogue(r.getActionCatalogue(), lists)};
    case s::Message::DELIVER: {
      auto d = r.getDeliver();
      // Reading recurses here: the event may be a Request holding another message, which may
      // itself be a Deliver. Depth is limited by Cap'n Proto's reader nesting limit, whose
      // exception guarded() turns into an error. The event is held by a shared pointer to const.
      return message::Deliver{d.getToRoute(), std::make_shared<const CollabEvent>(r_event(d.getEvent(), lists))};
    }
  }
  throw Malformed{"a message of unknown kind " + std::to_string(static_cast<unsigned>(r.which()))};
}

// Writes the one union member that matches the variant alternative. A Deliver without an event
// throws Malformed, which guarded() reports as an error.
void w_message(s::Message::Builder b, const Message& m) {
  std::visit(Overloaded{
                 [&](const message::DocumentState& d) {
                   auto db = b.initDocumentState();
                   db.setIncremental(d.incremental);
                   db.setBytes(as_data(d.bytes));
                 },
                 [&](const message::DocumentRequest&) { b.setDocumentRequest(); },
                 [&](const message::Notice& n) { w_notice(b.initRoomNotice(), n.notice); },
                 [&](const message::ActionRequest& a) {
                   auto ab = b.initActionRequest();
                   ab.setRequestId(a.request_id);
                   ab.setRouteNumber(a.route_number);
                   ab.setResourceId(as_text(a.resource_id));
                   ab.setActionId(as_text(a.action_id));
                   ab.setArgumentsJson(as_text(a.arguments_json));
                   ab.setContextJson(as_text(a.context_json));
                 },
                 [&](const message::OpenApplicationRequest& o) {
                   auto ob = b.initOpenApplicationRequest();
                   ob.setRequestId(o.request_id);
                   ob.setApplication(as_text(o.application));
                   w_opt(ob.initContent(), o.content);
                 },
                 [&](const message::StatusQuery& q) {
                   auto qb = b.initStatusQuery();
                   qb.setRequestId(q.request_id);
                   qb.setInvocation(q.invocation);
                 },
                 [&](const message::CancelRequest& q) {
                   auto qb = b.initCancelRequest();
                   qb.setRequestId(q.request_id);
                   qb.setInvocation(q.invocation);
                 },
                 [&](const message::TaskActionRequest& t) {
                   auto tb = b.initTaskActionRequest();
                   tb.setRequestId(t.request_id);
                   tb.setRunId(t.run_id);
                   tb.setLease(as_text(t.lease));
                   tb.setRouteNumber(t.route_number);
                   tb.setResourceId(as_text(t.resource_id));
                   tb.setActionId(as_text(t.action_id));
                   tb.setArgumentsJson(as_text(t.arguments_json));
                   tb.setContextJson(as_text(t.context_json));
                 },
                 [&](const message::TaskRunUpdate& u) {
                   auto ub = b.initTaskRunUpdate();
                   auto update = ub.initUpdate();
                   // Accepted writes a void member, and the other four kinds write u.text into
                   // their own member.
                   switch (u.kind) {
                     case message::TaskRunUpdate::Kind::Accepted: update.setAccepted(); break;
                     case message::TaskRunUpdate::Kind::Progress: update.setProgress(as_text(u.text)); break;
                     case message::TaskRunUpdate::Kind::Completed: update.setCompleted(as_text(u.text)); break;
                     case message::TaskRunUpdate::Kind::Failed: update.setFailed(as_text(u.text)); break;
                     case message::TaskRunUpdate::Kind::Cancelled: update.setCancelled(as_text(u.text)); break;
                   }
                   ub.setLease(as_text(u.lease));
                   ub.setRunId(u.run_id);
                 },
                 [&](const message::CancellationStatusQuery& q) {
                   auto qb = b.initCancellationStatusQuery();
                   qb.setRequestId(q.request_id);
                   qb.setLease(as_text(q.lease));
                   qb.setRunId(q.run_id);
                 },
                 [&](const message::PublishCatalogue& c) { w_catalogue(b.initActionCatalogue(), c.providers); },
                 [&](const message::Deliver& d) {
                   // The null check runs before initDeliver, so a missing event is refused before
                   // any of the deliver struct is started.
                   if (!d.event) throw Malformed{"a delivery without an event"};
                   auto db = b.initDeliver();
                   db.setToRoute(d.to_route);
                   w_event(db.initEvent(), *d.event);
                 },
             },
             m);
}

// Unlike r_message, a kind this switch does not list does not throw. It becomes event::Unknown
// carrying the raw discriminant, so the frame still reads. Nested catalogues, answers and requests
// share the same budget.
CollabEvent r_event(s::Event::Reader r, ListBudget& lists) {
  switch (r.which()) {
    case s::Event::DOCUMENT_REQUEST: return event::DocumentRequest{r_route(r.getDocumentRequest())};
    case s::Event::DOCUMENT_MUTATION: {
      auto m = r.getDocumentMutation();
      event::DocumentMutation out;
      out.app = text(m.getApp());
      out.record = r_opt(m.getRecord());
      auto mutation = m.getMutation();
      switch (mutation.which()) {
        // A mutation whose union is NONE reads as Missing and still keeps its app and record.
        case s::DocumentMutation::Mutation::NONE: out.kind = event::DocumentMutation::Kind::Missing; break;
        case s::DocumentMutation::Mutation::FULL_STATE:
          out.kind = event::DocumentMutation::Kind::FullState;
          out.bytes = bytes_of(mutation.getFullState());
          break;
        case s::DocumentMutation::Mutation::CHANGES:
          out.kind = event::DocumentMutation::Kind::Changes;
          out.bytes = bytes_of(mutation.getChanges());
          break;
        // An unrecognised mutation form also does not throw: it keeps the raw discriminant in
        // wire_kind and leaves bytes empty. w_event refuses to write it.
        default:
          out.kind = event::DocumentMutation::Kind::Unknown;
          out.wire_kind = static_cast<std::uint16_t>(mutation.which());
          break;
      }
      return out;
    }
    case s::Event::ACTION_CATALOGUE: return ActionCatalogueMessage{r_catalogue(r.getActionCatalogue(), lists)};
    case s::Event::ACTION_ANSWER: {
      // The structured binding lets the answer variant be moved into the event rather than copied.
      auto [id, answer] = r_answer(r.getActionAnswer(), lists);
      return ActionAnswer{id, std::move(answer)};
    }
    case s::Event::TASK_ENVELOPE: return r_envelope(r.getTaskEnvelope());
    case s::Event::TASK_ACTION_ANSWER: {
      auto [id, answer] = r_answer(r.getTaskActionAnswer(), lists);
      return TaskActionAnswer{id, std::move(answer)};
    }
    case s::Event::CANCELLATION_STATUS_ANSWER:
      return CancellationStatusAnswer{r.getCancellationStatusAnswer().getRequestId(),
                                      r.getCancellationStatusAnswer().getCancelled()};
    case s::Event::ROOM_NOTICE:
      return event::RoomNoticeFrom{text(r.getRoomNotice().getConnectionId()), r_notice(r.getRoomNotice().getNotice())};
    case s::Event::REQUEST: {
      auto q = r.getRequest();
      // The Request reads its message through r_message with the same budget, so lists in the
      // nested message count toward the frame's total.
      return event::Request{q.getRouteNumber(), text(q.getConnectionId()), r_message(q.getMessage(), lists)};
    }
  }
  return event::Unknown{static_cast<std::uint16_t>(r.which())};
}

// Most alternatives map to one union member. Three values have no wire form and throw Malformed: a
// mutation of Unknown kind, a LinkFailure and an Unknown event. This means an event read as
// Unknown cannot be written again.
void w_event(s::Event::Builder b, const CollabEvent& e) {
  std::visit(Overloaded{
                 [&](const event::DocumentRequest& d) { w_route(b.initDocumentRequest(), d.route); },
                 [&](const event::DocumentMutation& d) {
                   auto mb = b.initDocumentMutation();
                   mb.setApp(as_text(d.app));
                   w_opt(mb.initRecord(), d.record);
                   switch (d.kind) {
                     case event::DocumentMutation::Kind::Missing: mb.initMutation().setNone(); break;
                     case event::DocumentMutation::Kind::FullState: mb.initMutation().setFullState(as_data(d.bytes)); break;
                     case event::DocumentMutation::Kind::Changes: mb.initMutation().setChanges(as_data(d.bytes)); break;
                     case event::DocumentMutation::Kind::Unknown: throw Malformed{"a mutation of unknown kind"};
                   }
                 },
                 [&](const ActionCatalogueMessage& c) { w_catalogue(b.initActionCatalogue(), c.providers); },
                 [&](const ActionAnswer& a) { w_answer(b.initActionAnswer(), a.request_id, a.answer); },
                 [&](const TaskEnvelope& t) { w_envelope(b.initTaskEnvelope(), t); },
                 [&](const TaskActionAnswer& a) { w_answer(b.initTaskActionAnswer(), a.request_id, a.answer); },
                 [&](const CancellationStatusAnswer& c) {
                   auto cb = b.initCancellationStatusAnswer();
                   cb.setRequestId(c.request_id);
                   cb.setCancelled(c.cancelled);
                 },
                 [&](const event::RoomNoticeFrom& n) {
                   auto nb = b.initRoomNotice();
                   nb.setConnectionId(as_text(n.connection_id));
                   w_notice(nb.initNotice(), n.notice);
                 },
                 [&](const event::Request& q) {
                   // Writing recurses through w_message, which may write a Deliver that calls back
                   // into w_event.
                   auto qb = b.initRequest();
                   qb.setRouteNumber(q.route_number);
                   qb.setConnectionId(as_text(q.connection_id));
                   w_message(qb.initMessage(), q.message);
                 },
                 [&](const event::LinkFailure&) { throw Malformed{"a link failure is not sent on the wire"}; },
                 [&](const event::Unknown&) { throw Malformed{"an event of unknown kind cannot be sent"}; },
             },
             e.body());
}

}  // namespace vesk_ui::wire::codec
