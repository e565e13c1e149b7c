# Test sources that compile alone, not in a batch (cmake/HalvoLibrary.cmake). Each shares a
# helper, constant or alias name with another test source of its folder, or meets another's
# `using namespace` at file scope; renaming them lets them join a batch. Paths are from the
# project root.
set(HALVO_TESTS_ALONE
)
