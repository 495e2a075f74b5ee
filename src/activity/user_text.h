// The text of a user entry as the activity probe reads it: the message
// text itself, or the joined text of its Text blocks (event::message_text).
// No state; any thread.
#pragma once

#include <string>
#include <string_view>

#include "event/records.h"

namespace quillon::activity {

// A view of the entry's text. Text content is viewed in place; the text of
// blocks is joined into `scratch`, which the view then points into. Valid
// while both the entry and `scratch` are unchanged.
std::string_view user_text(const event::UserEntry& entry, std::string& scratch);

}  // namespace quillon::activity
