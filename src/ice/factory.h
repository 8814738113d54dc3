// The one symbol the ICE module exports, for the loader. Its name carries the
// version of this interface, so that a module built against another ice.h is
// refused rather than called.
#pragma once

#include "ice/ice.h"

#include <string>

#define MOFURON_ICE_FACTORY "mofuron_ice_open_1"

extern "C" {
// A new pipe, gathering already; null with error set for the player.
using MofuronIceFactory = mofuron::ice::Pipe* (*)(const mofuron::ice::Config* config,
                                                  std::string* error);
}
