/* The bash grammar's external scanner, compiled so that all of its memory
 * goes through the tree-sitter runtime's allocator hooks: its arrays do with
 * TREE_SITTER_REUSE_ALLOCATOR, and its own struct, which it takes from
 * calloc and gives back to free, does with the two names below. A parse
 * that is abandoned halfway has its memory freed by the hooks' owner, and
 * that must include the scanner's (src/command/parse_memory.h). The C
 * library's declarations come first, so the names change only in the
 * scanner's own code. */
#include <stdlib.h>

#include "tree_sitter/alloc.h"

#define calloc ts_current_calloc
#define free ts_current_free
#include "scanner.c"
