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

# The two sentiment word lists for src/lexicon: the single-word rows of the
# pinned AFINN-165 file (the generator checks their count, size and scores
# and stops the build when they differ) and the project's override list.
add_custom_command(
  OUTPUT "${QUILLON_GENERATED_DIR}/lexicon_lists.h"
  COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/gen_lexicon_lists.py"
          "${QUILLON_AFINN_FILE}" "${PROJECT_SOURCE_DIR}/data/lexicon_overrides.tsv"
          "${QUILLON_GENERATED_DIR}/lexicon_lists.h"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen_lexicon_lists.py" "${QUILLON_AFINN_FILE}"
          "${PROJECT_SOURCE_DIR}/data/lexicon_overrides.tsv"
  COMMENT "Generating the sentiment word lists"
  VERBATIM)
add_custom_target(quillon_lexicon_lists DEPENDS "${QUILLON_GENERATED_DIR}/lexicon_lists.h")
add_dependencies(quillon_generated quillon_lexicon_lists)

# The UDPipe model, embedded by an assembler unit that includes the file's
# bytes (.incbin); reassembled whenever the model file changes.
enable_language(ASM)
configure_file("${PROJECT_SOURCE_DIR}/cmake/embedded_model.S.in" "${QUILLON_GENERATED_DIR}/embedded_model.S" @ONLY)
set(QUILLON_EMBEDDED_MODEL_SOURCE "${QUILLON_GENERATED_DIR}/embedded_model.S")
set_source_files_properties("${QUILLON_EMBEDDED_MODEL_SOURCE}" PROPERTIES OBJECT_DEPENDS "${QUILLON_UDPIPE_MODEL}")
