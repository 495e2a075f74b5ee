/*
 * Builds the Python `PrintResult` object from a PrintResultRecord by converting each part of the
 * record into Python objects and passing them to the model classes from get_model_class. Each
 * helper returns an ObjectResult, and QUILLON_ASSIGN hands the first error straight up to
 * print_result_to_py, so the Refs built so far are released on the way out. tuple_of is the shared
 * way to turn a vector into a tuple: the tuple is allocated at full size and then filled by index.
 * Garbage collection stays paused for the whole build through the GcPause in print_result_to_py.
 */
#include "python/print_result_to_py.h"

#include <string>
#include <utility>
#include <variant>

#include "event/message_text.h"
#include "python/entry_to_py.h"
#include "python/gc_pause.h"
#include "python/json_to_py.h"

namespace quillon::py {

using namespace event;

namespace {

// A dict from model name to a ModelUsage object whose eight fields are passed by position. The
// class is looked up inside the loop, so an empty vector gives an empty dict without any lookup.
ObjectResult model_usage_to_py(const std::vector<ModelUsageEntry>& entries) {
  Ref dict = checked(PyDict_New());
  for (const ModelUsageEntry& e : entries) {
    QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::ModelUsage));
    QUILLON_ASSIGN(Ref usage, call_model_class(cls, arg_int(e.inputTokens), arg_int(e.outputTokens),
                                               arg_int(e.cacheReadInputTokens), arg_int(e.cacheCreationInputTokens),
                                               arg_int(e.webSearchRequests), arg_float(e.costUSD),
                                               arg_int(e.contextWindow), arg_int(e.maxOutputTokens)));
    // A repeated model name keeps its first place and its last value.
    Ref key = arg_str(e.model);
    // Only the dict store can fail here without a macro; its exception is fetched, and the dict
    // and the usage object are released by their Refs.
    if (PyDict_SetItem(dict.get(), key.get(), usage.get()) != 0) return Err{PyError::fetch()};
  }
  return dict;
}

// The elements of a JSON array as a tuple of their Python values.
ObjectResult json_elements_to_py(json::JsonView array) {
  // The tuple is sized up front, and each slot is filled in iteration order. If one element fails
  // to convert, the partly filled tuple is released along with it.
  Ref tuple = new_tuple(array.size());
  std::size_t index = 0;
  for (json::JsonView element : array.elements()) {
    QUILLON_ASSIGN(Ref value, json_to_py(element));
    set_tuple_item(tuple, index++, std::move(value));
  }
  return tuple;
}

// A tuple of the objects of `items` in order, each made by `convert`; the
// first failure ends it.
template <class T, class Convert>
ObjectResult tuple_of(const std::vector<T>& items, Convert convert) {
  Ref tuple = new_tuple(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    QUILLON_ASSIGN(Ref object, convert(items[i]));
    set_tuple_item(tuple, i, std::move(object));
  }
  return tuple;
}

// Passed by position: name, then status.
ObjectResult mcp_server_to_py(const McpServer& s) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::McpServer));
  return call_model_class(cls, arg_str(s.name), arg_str(s.status));
}

// Passed by position: name, path, source.
ObjectResult plugin_to_py(const Plugin& p) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::Plugin));
  return call_model_class(cls, arg_str(p.name), arg_str(p.path), arg_str(p.source));
}

// Servers and plugins can fail on a class lookup or construction; tools and skills are plain str
// tuples with no failure path. The InitInfo class is looked up only after all four parts exist.
ObjectResult init_info_to_py(const InitInfo& init) {
  QUILLON_ASSIGN(Ref servers, tuple_of(init.mcp_servers, mcp_server_to_py));
  QUILLON_ASSIGN(Ref plugins, tuple_of(init.plugins, plugin_to_py));
  Ref tools = arg_str_tuple(init.tools);
  Ref skills = arg_str_tuple(init.skills);
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::InitInfo));
  return call_model_class(cls, std::move(servers), std::move(plugins), std::move(tools), std::move(skills));
}

// The role depends on which variant alternative the content holds. A user message has model None,
// and its text is either the plain string itself or message_text of its blocks; for example, plain
// "hi" gives role "user", model None, text "hi". An assistant message takes its optional model and
// the text of its blocks.
ObjectResult print_message_to_py(const PrintMessage& message) {
  Ref role, model, text, content;
  if (const auto* user = std::get_if<UserContent>(&message.content)) {
    role = arg_str("user");
    model = arg_none();
    // User content is either a plain string or a vector of ContentBlock; the else branch relies on
    // the second case.
    if (const auto* plain = std::get_if<std::string>(user)) {
      text = arg_str(*plain);
    } else {
      text = arg_str(message_text(std::get<std::vector<ContentBlock>>(*user)));
    }
    QUILLON_ASSIGN(content, user_content_to_py(*user));
  } else {
    const auto& assistant = std::get<AssistantMessageContent>(message.content);
    role = arg_str("assistant");
    model = arg_opt_str(assistant.model);
    text = arg_str(message_text(assistant.blocks));
    QUILLON_ASSIGN(content, assistant_blocks_to_py(assistant.blocks));
  }
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::PrintMessage));
  return call_model_class(cls, std::move(role), std::move(model), std::move(text), std::move(content),
                          arg_opt_str(message.uuid), arg_str(message.session_id));
}

}  // namespace

// Parts are converted in a fixed order, and the first failure returns before the PrintResult class
// is even looked up.
ObjectResult print_result_to_py(const PrintResultRecord& record) {
  // A result holds thousands of objects; collections during the build
  // cost about a twentieth of the call and find nothing.
  GcPause pause;
  QUILLON_ASSIGN(Ref model_usage, model_usage_to_py(record.model_usage));
  QUILLON_ASSIGN(Ref structured_output, opt_json_to_py(record.structured_output));
  QUILLON_ASSIGN(Ref permission_denials, json_elements_to_py(record.permission_denials.view()));
  Ref init = arg_none();
  // A record without init info passes None in its place.
  if (record.init) {
    QUILLON_ASSIGN(init, init_info_to_py(*record.init));
  }
  QUILLON_ASSIGN(Ref messages, tuple_of(record.messages, print_message_to_py));
  Ref total_cost_usd = arg_float(record.total_cost_usd);
  QUILLON_ASSIGN(Ref usage, usage_to_py(record.usage));
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::PrintResult));
  // The argument order here is the constructor's positional order, which differs from the order in
  // which the parts were built.
  return call_model_class(cls, std::move(total_cost_usd), std::move(model_usage), std::move(usage),
                          std::move(structured_output), arg_int(record.num_turns), arg_bool(record.is_error),
                          arg_opt_str(record.result), arg_str(record.session_id), arg_opt_str(record.fast_mode_state),
                          arg_opt_str(record.stop_reason), std::move(permission_denials), std::move(init),
                          std::move(messages));
}

}  // namespace quillon::py
