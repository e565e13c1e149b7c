# Test sources that compile alone, not in a batch (cmake/HalvoLibrary.cmake), each with the
# reason it cannot join one. A file-scope name shared with a neighbour of the batch is mended
# by a name particular to the file instead. Paths are from the project root.
set(HALVO_TESTS_ALONE
)
