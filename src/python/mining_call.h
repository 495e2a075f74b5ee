// The body of mine_events(events, spec_json, callable_formats): one
// session's event objects in, one dict per mined event out.
//
//   QUILLON_ASSIGN(auto events, convert_arg("events", slot[0], ...));  // held references
//   return mine_events(events, spec_json, std::move(formats));
//
// Reads the mining spec (its error is a ValueError), adds the caller's
// review formats to it, imports `quillon.models`, rebuilds one entry per
// event object (the first object that cannot be read raises its error),
// runs the detectors and returns a new list of the event dicts in output
// order. Runs on the caller's thread with the interpreter lock held from
// start to end; everything it made, the caller's formats included, is
// released before it returns, with the lock still held.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "mining/review_spec.h"
#include "python/errors.h"
#include "python/ref.h"

namespace quillon::py {

ObjectResult mine_events(const std::vector<Ref>& events, std::string_view spec_json,
                         std::vector<std::unique_ptr<mining::CallableFormat>> callable_formats);

}  // namespace quillon::py
