// The contract of a command that changes only what the person sees (a view, a panel, navigation):
// anyone who can read may ask for it, repeating it is harmless, it can be undone, and it produces
// nothing. Every application publishes its view commands under it.
#pragma once

#include "vesk_actions/contract.h"

namespace vesk_actions::contract {

inline Contract view_command() {
  Contract contract;
  contract.with_permission(Permission::Read).with_risk(Risk::None).with_retry(Retry::Idempotent).with_reversible(true);
  return contract;
}

}  // namespace vesk_actions::contract
