// The text of a message: what every part of the system reads as "what was
// said" in a user or assistant message made of content blocks. No state;
// any thread.
#pragma once

#include <span>
#include <string>

#include "event/records.h"

namespace quillon::event {

// The texts of the Text blocks, in order, joined with one space; other block
// kinds contribute nothing. Empty when there is no Text block.
std::string message_text(std::span<const ContentBlock> blocks);

}  // namespace quillon::event
