# Test sources that compile alone, not in a batch (cmake/HalvoLibrary.cmake). Each shares a
# helper, constant or alias name with another test source of its folder, or meets another's
# `using namespace` at file scope; renaming them lets them join a batch. Paths are from the
# project root.
set(HALVO_TESTS_ALONE
  account/tests/AccountSignInTest.cpp
  account/tests/ConfirmTest.cpp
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
  feedback/tests/FeedbackModelTest.cpp
  feedback/tests/FeedbackNotchCaptureTest.cpp
  feedback/tests/FeedbackPictureTest.cpp
  feedback/tests/FeedbackStoreTest.cpp
  feedback/tests/FeedbackWordsTest.cpp
  kit/tests/KeyRouterTest.cpp
  kit/tests/TextFieldsTest.cpp
  music/tests/MusicViewsTest.cpp
  music/tests/NowPageTest.cpp
  passwords/tests/PasswordsEditorPaneTest.cpp
  passwords/tests/PasswordsImportPartsTest.cpp
  passwords/tests/PasswordsPageTest.cpp
  passwords/tests/PasswordsSiteMatchTest.cpp
  quorvokit/tests/QuorvoReviewTest.cpp
  tiles/music/tests/SiblingTileTest.cpp
  tiles/tests/ModeCardTest.cpp
  tiles/tests/NotificationsViewTest.cpp
  tiles/tests/RecentMomentsTest.cpp
  vault/tests/VaultBlobTest.cpp
  vault/tests/VaultItemPlaintextTest.cpp
)
