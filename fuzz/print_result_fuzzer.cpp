// libFuzzer target: raw bytes as the final JSON document of a print-mode
// run, through the print-result reader. Any input must end in a record or
// a ReadError, never a crash, hang or sanitizer report; an error is always
// one of the reader's own kinds with a non-empty text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "event/message_text.h"
#include "event/print_result.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  auto record = quillon::event::read_print_result(raw);
  if (!record.ok()) {
    if (record.error().text.empty()) __builtin_trap();
    return 0;
  }
  // Touch what the Python layer reads: message texts and the owned JSON
  // copies, which must outlive the parsed input.
  for (const quillon::event::PrintMessage& message : record->messages) {
    if (const auto* assistant = std::get_if<quillon::event::AssistantMessageContent>(&message.content))
      (void)quillon::event::message_text(assistant->blocks);
  }
  (void)record->permission_denials.view().size();
  if (record->structured_output) (void)record->structured_output->view().kind();
  return 0;
}
