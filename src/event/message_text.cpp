/*
 * Joins the texts of a message's Text blocks into one string, skipping blocks of every other kind.
 */
#include "event/message_text.h"

#include <variant>

namespace quillon::event {

std::string message_text(std::span<const ContentBlock> blocks) {
  std::string out;
  bool first = true;
  for (const ContentBlock& block : blocks) {
    const auto* text = std::get_if<TextBlock>(&block);
    if (text == nullptr) continue;
    // The space goes before each text but the first, so the result has no leading or trailing
    // space.
    if (!first) out.push_back(' ');
    out.append(text->text);
    first = false;
  }
  return out;
}

}  // namespace quillon::event
