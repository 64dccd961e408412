// Contract: what performing an action asks of the caller and what it promises.
//
// Every action carries one. Planners show it to a model, permission checks read its permission,
// and callers read its confirmation policy before invoking. Each enumeration has a debug rendering:
// a value without fields is its name (`Write`); a value with fields is its name and its fields by
// name in braces (`Phrase { phrase: "delete it all" }`); JSON payloads are shown as compact JSON.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/error.h"

namespace vesk_actions {

using Json = nlohmann::ordered_json;

namespace contract {

// The access level an action needs, lowest first.
enum class Permission { None, Read, Comment, Write, Invite, Admin };

enum class Risk { None, Low, Destructive, Privileged, Sensitive };

enum class Retry { Idempotent, RetryWithInvocationId, AtMostOnce };

// What the caller must show before the action may run.
struct Confirmation {
  struct None { bool operator==(const None&) const = default; };
  struct Confirm { bool operator==(const Confirm&) const = default; };
  // The exact phrase a person must have typed.
  struct Phrase { std::string phrase; bool operator==(const Phrase&) const = default; };

  std::variant<None, Confirm, Phrase> value;

  static Confirmation none() { return {None{}}; }
  static Confirmation confirm() { return {Confirm{}}; }
  static Confirmation phrase(std::string text) { return {Phrase{std::move(text)}}; }
  bool is_none() const { return std::holds_alternative<None>(value); }
  bool operator==(const Confirmation&) const = default;
};

// How the work runs once admitted.
struct Execution {
  struct Immediate { bool operator==(const Immediate&) const = default; };
  struct Background { bool cancellable = false; bool operator==(const Background&) const = default; };
  struct Streaming {
    bool cancellable = false;
    Json item_schema;
    bool operator==(const Streaming&) const = default;
  };

  std::variant<Immediate, Background, Streaming> value;

  static Execution immediate() { return {Immediate{}}; }
  static Execution background(bool cancellable) { return {Background{cancellable}}; }
  static Execution streaming(bool cancellable, Json item_schema) {
    return {Streaming{cancellable, std::move(item_schema)}};
  }
  bool operator==(const Execution&) const = default;
};

// What a finished action hands back.
struct ResultKind {
  struct None { bool operator==(const None&) const = default; };
  struct JsonResult { ::vesk_actions::Json schema; bool operator==(const JsonResult&) const = default; };
  struct Resource { std::string resource_kind; bool operator==(const Resource&) const = default; };
  struct Job { bool operator==(const Job&) const = default; };

  std::variant<None, JsonResult, Resource, Job> value;

  static ResultKind none() { return {None{}}; }
  static ResultKind json(::vesk_actions::Json schema) { return {JsonResult{std::move(schema)}}; }
  static ResultKind resource(std::string kind) { return {Resource{std::move(kind)}}; }
  static ResultKind job() { return {Job{}}; }
  bool is_none() const { return std::holds_alternative<None>(value); }
  bool operator==(const ResultKind&) const = default;
};

// The defaults describe an ordinary document edit: it needs write access, is of low risk, runs at
// once, needs no confirmation and must not be repeated blindly.
struct Contract {
  Permission permission = Permission::Write;
  Risk risk = Risk::Low;
  Confirmation confirmation = Confirmation::none();
  Retry retry = Retry::AtMostOnce;
  bool reversible = false;
  Execution execution = Execution::immediate();
  ResultKind result = ResultKind::none();
  // Short words an application attaches to say where and how the work happens
  // ("device-local", "clipboard", …), in the order given.
  std::vector<std::string> facets;

  Contract& with_permission(Permission p) { permission = p; return *this; }
  Contract& with_risk(Risk r) { risk = r; return *this; }
  Contract& with_confirmation(Confirmation c) { confirmation = std::move(c); return *this; }
  Contract& with_retry(Retry r) { retry = r; return *this; }
  Contract& with_reversible(bool r) { reversible = r; return *this; }
  Contract& with_execution(Execution e) { execution = std::move(e); return *this; }
  Contract& with_result(ResultKind r) { result = std::move(r); return *this; }
  Contract& with_facets(std::vector<std::string> f) { facets = std::move(f); return *this; }

  bool operator==(const Contract&) const = default;
};

// The access level a permission check is asked for: None and Read 0, Comment 1, Write 2, Invite 3,
// Admin 4.
int required_level(Permission permission);

std::string debug(Permission value);
std::string debug(Risk value);
std::string debug(Retry value);
std::string debug(const Confirmation& value);
std::string debug(const Execution& value);
std::string debug(const ResultKind& value);
// `Contract { permission: Write, risk: Low, …, facets: ["a", "b"] }`.
std::string debug(const Contract& value);

// The JSON form that travels in catalogue messages: each enumeration as its variant name, or as an
// object with one member named by the variant holding its fields.
Json to_json(const Contract& contract);
vesk::Result<Contract> contract_from_json(const Json& json);

}  // namespace contract

using contract::Contract;

}  // namespace vesk_actions
