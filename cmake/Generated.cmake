# Sources generated at build time from the build interpreter's own data, so
# that no third-party data is kept in the tree. Needs Python3_EXECUTABLE.
#
# quillon_generated: an INTERFACE target that puts the generated headers on
# the include path and makes its users build only after they exist; link it
# to every target that includes one of them.

set(QUILLON_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${QUILLON_GENERATED_DIR}")

# The full lower-case mapping and the Cased / Case_Ignorable ranges for
# src/support/case_fold.cpp, from Python's str.lower() and unicodedata.
add_custom_command(
  OUTPUT "${QUILLON_GENERATED_DIR}/lowercase_table.h"
  COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/gen_lowercase_table.py"
          "${QUILLON_GENERATED_DIR}/lowercase_table.h"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen_lowercase_table.py"
  COMMENT "Generating the Unicode lower-case table"
  VERBATIM)
add_custom_target(quillon_generated_headers DEPENDS "${QUILLON_GENERATED_DIR}/lowercase_table.h")

add_library(quillon_generated INTERFACE)
target_include_directories(quillon_generated INTERFACE "${QUILLON_GENERATED_DIR}")
add_dependencies(quillon_generated quillon_generated_headers)
