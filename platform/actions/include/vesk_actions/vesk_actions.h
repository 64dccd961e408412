// Everything a catalogue author or an invoking caller needs from the action library.
#pragma once

#include "vesk_actions/app_registration.h"
#include "vesk_actions/context.h"
#include "vesk_actions/contract.h"
#include "vesk_actions/door.h"
#include "vesk_actions/encoded_action.h"
#include "vesk_actions/outcome.h"
#include "vesk_actions/params.h"
#include "vesk_actions/registry.h"
#include "vesk_actions/resource.h"
