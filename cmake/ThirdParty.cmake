# Third-party code that is not a Debian package: pinned source distributions
# from the Python package index, fetched and checked by tools/fetch_deps.py
# into QUILLON_DEPS_DIR (git-ignored), compiled here as static libraries.

set(QUILLON_DEPS_DIR "${PROJECT_SOURCE_DIR}/.deps" CACHE PATH
    "Folder that receives the pinned third-party source distributions")

execute_process(
  COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/fetch_deps.py" "${QUILLON_DEPS_DIR}"
  RESULT_VARIABLE _fetch_rc
  OUTPUT_VARIABLE _fetch_out
  ERROR_VARIABLE _fetch_out)
if(NOT _fetch_rc EQUAL 0)
  message(FATAL_ERROR "Fetching the pinned third-party sources failed:\n${_fetch_out}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/deps/pinned.txt")

function(quillon_require_file path what)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${what} is missing: ${path}")
  endif()
endfunction()

# tree-sitter runtime (language ABI 13 to 15), from the `tree-sitter` sdist.
set(_ts_lib "${QUILLON_DEPS_DIR}/tree-sitter-0.25.2/tree_sitter/core/lib")
quillon_require_file("${_ts_lib}/src/lib.c" "tree-sitter runtime source")
add_library(quillon_tree_sitter STATIC "${_ts_lib}/src/lib.c")
target_include_directories(quillon_tree_sitter SYSTEM PUBLIC "${_ts_lib}/include" PRIVATE "${_ts_lib}/src")
target_compile_definitions(quillon_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
set_target_properties(quillon_tree_sitter PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
# Hidden symbols let the compiler inline the runtime's small functions into
# each other (an exported one could be replaced at load time, so it would
# not); parsing takes about a third less time.
target_compile_definitions(quillon_tree_sitter PRIVATE TREE_SITTER_HIDE_SYMBOLS)
set_target_properties(quillon_tree_sitter PROPERTIES C_VISIBILITY_PRESET hidden)
# A parse that runs out of its budget is abandoned by an exception thrown
# from the allocator hooks (src/command/parse_memory.h) through the
# runtime's and the grammar's frames, which therefore carry unwind tables.
target_compile_options(quillon_tree_sitter PRIVATE -w -fexceptions)

# The bash grammar, from the `tree-sitter-bash` sdist.
set(_ts_bash "${QUILLON_DEPS_DIR}/tree_sitter_bash-0.25.1/src")
quillon_require_file("${_ts_bash}/parser.c" "tree-sitter-bash parser")
quillon_require_file("${_ts_bash}/scanner.c" "tree-sitter-bash scanner")
add_library(quillon_tree_sitter_bash STATIC "${_ts_bash}/parser.c" "${CMAKE_CURRENT_LIST_DIR}/bash_scanner.c")
target_include_directories(quillon_tree_sitter_bash PRIVATE "${_ts_bash}")
set_target_properties(quillon_tree_sitter_bash PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON
                      C_VISIBILITY_PRESET hidden)
# The scanner allocates through the runtime's hooks too (bash_scanner.c), so
# its memory is counted and freed with the parse's.
target_compile_definitions(quillon_tree_sitter_bash PRIVATE TREE_SITTER_REUSE_ALLOCATOR)
target_compile_options(quillon_tree_sitter_bash PRIVATE -w -fexceptions)

# UDPipe 1, shipped by the `ufal.udpipe` sdist as one source file.
set(_udpipe "${QUILLON_DEPS_DIR}/ufal_udpipe-1.4.0.1/ufal/udpipe")
quillon_require_file("${_udpipe}/udpipe.cpp" "UDPipe library source")
add_library(quillon_udpipe STATIC "${_udpipe}/udpipe.cpp")
target_include_directories(quillon_udpipe SYSTEM PUBLIC "${_udpipe}")
# Hidden: the module exports none of the library's symbols, so that it
# shares nothing with another copy of UDPipe in the same process (the
# ufal.udpipe package, say).
set_target_properties(quillon_udpipe PROPERTIES CXX_STANDARD 17 POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# No debug information for this one very large file: it costs minutes of
# every build (most of all under the sanitizers), and the library is not
# ours to debug.
target_compile_options(quillon_udpipe PRIVATE -w -g0)

# AFINN-165 word list, from the `afinn` sdist (read by the sentiment lexicon).
set(QUILLON_AFINN_FILE "${QUILLON_DEPS_DIR}/afinn-0.1/afinn/data/AFINN-en-165.txt")
quillon_require_file("${QUILLON_AFINN_FILE}" "AFINN-165 word list")

# The English UDPipe model is not on any registry; its path is a setting.
set(_model_default "")
if(DEFINED ENV{QUILLON_UDPIPE_MODEL})
  set(_model_default "$ENV{QUILLON_UDPIPE_MODEL}")
elseif(EXISTS "${PROJECT_SOURCE_DIR}/../shared/models/en-ewt.udpipe")
  get_filename_component(_model_default "${PROJECT_SOURCE_DIR}/../shared/models/en-ewt.udpipe" ABSOLUTE)
endif()
set(QUILLON_UDPIPE_MODEL "${_model_default}" CACHE FILEPATH "English UDPipe 1 model to embed")
if(QUILLON_UDPIPE_MODEL STREQUAL "" OR NOT EXISTS "${QUILLON_UDPIPE_MODEL}")
  message(FATAL_ERROR
    "The English UDPipe model was not found (QUILLON_UDPIPE_MODEL='${QUILLON_UDPIPE_MODEL}'). "
    "Set QUILLON_UDPIPE_MODEL (environment or CMake cache) to an en-ewt.udpipe file.")
endif()
