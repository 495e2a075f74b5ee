// Review formats that the caller of mine_events() implements in Python: a
// name, a pattern object with a `search` method and a parser callable, given
// as one (name, pattern, parser) tuple of the `callable_formats` argument.
//
//   QUILLON_ASSIGN(auto format, to_callable_format(tuple));   // argument conversion
//   QUILLON_TRY(format->append_findings(text, findings));      // inside a run
//
// The format holds one strong reference to the pattern and one to the
// parser, taken when the argument is converted, and releases them when it
// is destroyed; it is used and destroyed only by the mining call that made
// it, which holds the interpreter lock throughout. Nothing of the objects is
// examined until the review detector asks for findings.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mining/review_spec.h"
#include "python/errors.h"
#include "python/py.h"
#include "python/ref.h"
#include "support/result.h"

namespace quillon::py {

// One callable format: its name and strong references to the pattern and
// the parser.
class PyCallableFormat : public mining::CallableFormat {
 public:
  PyCallableFormat(std::string name, Ref pattern, Ref parser);

  // `pattern.search(text)`; when that is not None, one finding per item of
  // `parser(text)` with the item's `file` (None or str), `line_start` and
  // `line_end` (None or an integer index in the signed 64-bit range) and
  // `comment` (str), read in that order. Any Python error (of the calls,
  // the iteration, an attribute or a conversion) is a host error.
  mining::Status append_findings(std::string_view text, std::vector<mining::ReviewFinding>& out) const override;

 private:
  Ref pattern_;
  Ref parser_;
};

// One item of `callable_formats`: a tuple of exactly three members whose
// first is a str. A tuple of another length is the ValueError "expected
// tuple of length 3, but got tuple of length {}"; another item, or a first
// member that is not a str, is the binding layer's TypeError.
Result<std::unique_ptr<mining::CallableFormat>, PyError> to_callable_format(PyObject* obj);

}  // namespace quillon::py
