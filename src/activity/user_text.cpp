/*
 * Gives a user entry's text: string content is viewed in place, and block content is joined into
 * the caller's scratch.
 */
#include "activity/user_text.h"

#include "event/message_text.h"

namespace quillon::activity {

std::string_view user_text(const event::UserEntry& entry, std::string& scratch) {
  if (const auto* text = std::get_if<std::string>(&entry.content)) return *text;
  scratch = event::message_text(std::get<std::vector<event::ContentBlock>>(entry.content));
  return scratch;
}

}  // namespace quillon::activity
