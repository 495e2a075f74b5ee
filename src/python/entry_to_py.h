// Event objects from entry records: one `TranscriptEntry` becomes one
// object of a `quillon.models` class (UserEvent, AssistantEvent,
// SystemEvent, ModeEvent, OtherEvent or AttachmentEvent), with every nested
// object (metadata, blocks, usage, attribution, API error, details) built
// first.
//
// The conversions follow a fixed order of steps; the first step that fails
// ends the conversion of the whole entry, so the order decides which error
// is reported when several would fail. Every failure is a Python error
// value (a class lookup, an exception raised by a class or by the datetime
// constructor, a failing store into a dict or list); nothing partial is
// returned and the error's exception is no longer pending in the
// interpreter. Running out of memory throws InternalFailure.
//
// Records are only read, never consumed; they may have been produced on
// another thread. All functions need the interpreter lock; the only moment
// it is released is the first lookup of a class (model_classes.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "python/model_classes.h"
#include "event/records.h"
#include "support/rfc3339.h"

namespace quillon::py {

// The event object of one entry.
ObjectResult entry_to_py(const event::TranscriptEntry& entry);

// An `EntryMeta` object; fails when the timestamp cannot be a datetime.
ObjectResult entry_meta_to_py(const event::EntryMeta& meta);

// The classes of the `datetime` module that timestamps are made of.
enum class DateTimeClass : std::uint8_t { DateTime, Timezone, Timedelta };

// A new reference to one class of `datetime`, looked up once per process
// like the model classes.
ObjectResult get_datetime_class(DateTimeClass cls);

// A timezone-aware `datetime.datetime` with a fixed-offset tzinfo, in the
// offset the text was written in. Fraction digits past the microsecond are
// cut. A leap second (second 59 plus an extra 1,000,000,000 nanoseconds)
// gives second 59 and issues a UserWarning; an exception raised by the
// warning is reported as unraisable. Fails with the datetime constructor's
// exception (year 0, for example).
ObjectResult datetime_to_py(const DateTime& timestamp);

// The object of one content block.
ObjectResult block_to_py(const event::ContentBlock& block);

// The content tuple of a user message: the empty tuple for text content;
// for blocks, the Text blocks in order, then the ToolResult blocks in
// order (other kinds are left out).
ObjectResult user_content_to_py(const event::UserContent& content);

// A tuple of the objects of all `blocks`, in order.
ObjectResult assistant_blocks_to_py(std::span<const event::ContentBlock> blocks);

// None for an absent usage, else usage_to_py of it.
ObjectResult opt_usage_to_py(const std::optional<event::Usage>& usage);

// A `Usage` object with its nested CacheCreation and ServerToolUse.
ObjectResult usage_to_py(const event::Usage& usage);

// The object of a system entry's detail.
ObjectResult system_detail_to_py(const event::SystemDetail& detail);

// The object of an attachment entry's detail.
ObjectResult attachment_detail_to_py(const event::AttachmentDetail& detail);

}  // namespace quillon::py
