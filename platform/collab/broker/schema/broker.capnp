# The collaboration broker's wire protocol.
#
# A participant holds one Unix stream socket to the broker. Each direction is a sequence of
# Cap'n Proto messages in the standard stream framing: a ClientFrame per message from a
# participant, a BrokerFrame per message from the broker. The first ClientFrame on a connection
# is `hello`; the broker answers with `welcome` (or `refused`, then closes).
#
# Payloads that other layers own (Automerge bytes, JSON values such as argument objects, action
# contexts and schemas) travel as Data or Text and are not interpreted here.

@0x8ad3ce72b94ab080;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("vesk_ui::schema");

struct OptionalText {
  union {
    none @0 :Void;
    some @1 :Text;
  }
}

# The broker's address of a group of participants.
struct Route {
  app @0 :Text;            # application package id; empty means any application
  record @1 :OptionalText; # absent for an untitled document
  room @2 :Data;           # the workspace UUID, 16 bytes
}

# ---------------------------------------------------------------------------------------------
# Participant -> broker

struct ClientFrame {
  union {
    hello @0 :Hello;
    joinRoute @1 :Route;
    send @2 :Message;           # addressed to the sender's own route
    sendToRoute @3 :Addressed;  # addressed to the route it names
  }
}

# Opens a connection for a route.
struct Hello {
  app @0 :Text;
  record @1 :OptionalText;
  room @2 :Data;
  connectionId @3 :Text;
  signingIdentity @4 :OptionalText;
  participantKind @5 :Text;   # "agent", "application", "broker-peer", ...
}

struct Addressed {
  route @0 :Route;
  message @1 :Message;
}

struct Message {
  union {
    documentState @0 :DocumentState;
    documentRequest @1 :Void;
    roomNotice @2 :RoomNotice;
    actionRequest @3 :ActionRequest;
    openApplicationRequest @4 :OpenApplicationRequest;
    statusQuery @5 :InvocationQuery;
    cancelRequest @6 :InvocationQuery;
    taskActionRequest @7 :TaskActionRequest;
    taskRunUpdate @8 :TaskRunUpdate;
    cancellationStatusQuery @9 :CancellationStatusQuery;
    # What publishers and broker-side peers send: a catalogue for the route's participants, and an
    # event for exactly one participant (an answer, a task envelope).
    actionCatalogue @10 :ActionCatalogue;
    deliver @11 :Delivery;
  }
}

struct DocumentState {
  incremental @0 :Bool;  # false: a complete save; true: incremental changes
  bytes @1 :Data;
}

struct ActionRequest {
  requestId @0 :UInt64;
  routeNumber @1 :UInt64;
  resourceId @2 :Text;
  actionId @3 :Text;
  argumentsJson @4 :Text;   # a JSON object
  contextJson @5 :Text;     # the action context, as JSON
}

struct OpenApplicationRequest {
  requestId @0 :UInt64;
  application @1 :Text;
  content @2 :OptionalText;
}

struct InvocationQuery {
  requestId @0 :UInt64;
  invocation @1 :UInt64;
}

struct TaskActionRequest {
  requestId @0 :UInt64;
  runId @1 :UInt64;
  lease @2 :Text;
  routeNumber @3 :UInt64;
  resourceId @4 :Text;
  actionId @5 :Text;
  argumentsJson @6 :Text;
  contextJson @7 :Text;
}

struct TaskRunUpdate {
  update :union {
    accepted @0 :Void;
    progress @1 :Text;
    completed @2 :Text;
    failed @3 :Text;
    cancelled @4 :Text;
  }
  lease @5 :Text;
  runId @6 :UInt64;
}

struct CancellationStatusQuery {
  requestId @0 :UInt64;
  lease @1 :Text;
  runId @2 :UInt64;
}

struct Delivery {
  toRoute @0 :UInt64;   # the broker's number of the one participant to receive it
  event @1 :Event;
}

# ---------------------------------------------------------------------------------------------
# Room notices

struct RoomNotice {
  union {
    joined @0 :Text;   # the room id, lowercase hyphenated
    caret @1 :Caret;
    caretRange @2 :CaretRange;
    activity @3 :Activity;
  }
}

struct Location {
  list @0 :Text;   # e.g. "wp_block"
  id @1 :Text;     # e.g. a block id
}

struct Caret {
  location @0 :Location;
  offset @1 :UInt64;
}

struct CaretRange {
  location @0 :Location;
  start @1 :UInt64;
  end @2 :UInt64;
}

struct Activity {
  invocation @0 :Text;
  action @1 :Text;
  actionLabel @2 :Text;
  applicationLabel @3 :Text;
  application @4 :Text;
  actor @5 :Text;
  resourceId @6 :Text;
  resourceKind @7 :Text;
  resourceLabel @8 :Text;
  summary @9 :Text;
  attributionJson @10 :OptionalText;   # the action context, as JSON
  sequence @11 :UInt64;
  phase :union {
    started @12 :Void;
    finished @13 :Void;
    finishedWithoutChange @14 :Outcome;
    inProgress @15 :Void;
    progress @16 :Text;        # a value passed on unread (JSON)
    failed @17 :Outcome;
    cancelled @18 :Text;
  }
  target :union {
    none @19 :Void;
    element @20 :Text;
    file @21 :Text;
  }
}

struct Outcome {
  code @0 :Text;
  message @1 :Text;
}

# ---------------------------------------------------------------------------------------------
# Published actions

struct ActionCatalogue {
  providers @0 :List(ProviderRecord);
}

struct ProviderRecord {
  application @0 :Text;
  actions @1 :List(PublishedAction);
  routeNumber @2 :UInt64;
  live @3 :Bool;
}

struct PublishedAction {
  resourceId @0 :Text;
  actionId @1 :Text;
  resourceKind @2 :Text;
  resourceLabel @3 :Text;
  actionLabel @4 :Text;
  availability :union {
    available @5 :Void;
    unavailable @6 :Outcome;
  }
  contract @7 :Contract;
  parameters @8 :List(Parameter);
  note @9 :OptionalText;
  contentBinding :union {
    none @10 :Void;
    some @11 :ContentBinding;
  }
}

struct ContentBinding {
  description @0 :Text;
  producedContent @1 :Bool;
}

struct Parameter {
  name @0 :Text;
  kind @1 :ParameterKind;
  required @2 :Bool;
  description @3 :Text;
  choices @4 :List(Text);
  constraintsJson @5 :OptionalText;
}

enum ParameterKind {
  text @0;
  integer @1;
  number @2;
  boolean @3;
  object @4;
  array @5;
  resource @6;
  datetime @7;
  secret @8;
}

enum Permission { none @0; read @1; comment @2; write @3; invite @4; admin @5; }
enum Risk { none @0; low @1; destructive @2; privileged @3; sensitive @4; }
enum Retry { idempotent @0; retryWithInvocationId @1; atMostOnce @2; }

struct Contract {
  permission @0 :Permission;
  risk @1 :Risk;
  confirmation :union {
    none @2 :Void;
    confirm @3 :Void;
    phrase @4 :Text;
  }
  retry @5 :Retry;
  reversible @6 :Bool;
  execution :union {
    immediate @7 :Void;
    background @8 :Bool;   # cancellable
    streaming :group {
      cancellable @9 :Bool;
      itemSchemaJson @10 :Text;
    }
  }
  result :union {
    none @11 :Void;
    json @12 :Text;        # the schema, as JSON
    resource @13 :Text;    # the resource kind
    job @14 :Void;
  }
}

# ---------------------------------------------------------------------------------------------
# Invocations

struct InvocationState {
  union {
    queued @0 :Void;
    progress @1 :Text;     # a value passed on unread (JSON)
    running @2 :Void;
    completed @3 :Completion;
    failed @4 :Outcome;
    cancelled @5 :Text;    # the reason, may be empty
  }
}

struct Completion {
  produced @0 :List(ProducedResource);
  output @1 :OptionalText;
}

struct ProducedResource {
  id @0 :Text;
  kind @1 :Text;
}

struct ActionAnswer {
  requestId @0 :UInt64;
  answer :union {
    refused @1 :Text;
    invocation :group {
      number @2 :UInt64;
      state @3 :InvocationState;
    }
  }
}

struct TaskEnvelope {
  id @0 :Text;
  title @1 :Text;
  lease @2 :Text;
  actionContextJson @3 :Text;
  runId @4 :UInt64;
  version @5 :UInt16;
  useModel @6 :Bool;
}

struct CancellationStatusAnswer {
  requestId @0 :UInt64;
  cancelled @1 :Bool;
}

# ---------------------------------------------------------------------------------------------
# Broker -> participant

struct BrokerFrame {
  union {
    welcome @0 :Welcome;
    refused @1 :Text;   # the connection is not accepted; the broker closes it
    event @2 :Event;
  }
}

struct Welcome {
  routeNumber @0 :UInt64;   # the broker's number for this participant
}

struct Event {
  union {
    documentRequest @0 :Route;          # the route of the document asked for
    documentMutation @1 :DocumentMutation;
    actionCatalogue @2 :ActionCatalogue;
    actionAnswer @3 :ActionAnswer;
    taskEnvelope @4 :TaskEnvelope;
    taskActionAnswer @5 :ActionAnswer;
    cancellationStatusAnswer @6 :CancellationStatusAnswer;
    roomNotice @7 :NoticeFrom;
    request @8 :RequestFrom;            # a request for the provider or broker-side peer receiving it
  }
}

struct DocumentMutation {
  app @0 :Text;
  record @1 :OptionalText;
  mutation :union {
    none @2 :Void;
    fullState @3 :Data;
    changes @4 :Data;
  }
}

struct NoticeFrom {
  connectionId @0 :Text;
  notice @1 :RoomNotice;
}

struct RequestFrom {
  routeNumber @0 :UInt64;
  connectionId @1 :Text;
  message @2 :Message;
}
