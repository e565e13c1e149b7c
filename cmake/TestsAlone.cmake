# Test sources that compile alone, not in a batch (cmake/HalvoLibrary.cmake). Each shares a
# helper, constant or alias name with another test source of its folder, or meets another's
# `using namespace` at file scope; renaming them lets them join a batch. Paths are from the
# project root.
set(HALVO_TESTS_ALONE
  drop/screens/tests/DropFriendCardTest.cpp
  drop/screens/tests/DropRequestCardTest.cpp
  drop/screens/tests/DropScreenTest.cpp
  drop/tests/DropEngineReceiveTests.cpp
  drop/tests/DropEngineSendTests.cpp
  drop/tests/DropEngineTests.cpp
  drop/tests/DropHTTPTests.cpp
  drop/tests/DropHeaderTests.cpp
  drop/tests/DropHintTests.cpp
  drop/tests/DropItemTextsTests.cpp
  drop/tests/DropJournalTests.cpp
  drop/tests/DropModelTests.cpp
  drop/tests/DropSendKillTests.cpp
)
