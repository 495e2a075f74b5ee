// The Python object of a running stream (ParseStream): it owns the
// stream's receiving end. Needs the interpreter lock.
#pragma once

#include "parse/file_parse.h"
#include "python/guard.h"
#include "support/channel.h"

namespace quillon::py {

// A new ParseStream that owns `receiver`. When the object cannot be made
// the receiver is released (the stream's files run on unseen) and the
// interpreter's error is returned.
ObjectResult new_parse_stream(Receiver<parse::ParseBatch> receiver, std::uint64_t prefetch);

}  // namespace quillon::py
