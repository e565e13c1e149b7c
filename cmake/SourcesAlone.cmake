# Library sources that compile alone, not in a batch (cmake/HalvoLibrary.cmake). Paths are
# from the project root.
set(HALVO_SOURCES_ALONE
  # Each takes 20 s or more on its own: shared headers are a small part of that, and in a
  # batch it would make every edit of its neighbours as slow and end the build late.
  settings/sections/AgentSettingsRows.cpp
  app/AppDelegate.cpp
  app/CloudWiring.cpp
  app/Desktop.cpp
  app/DesktopWiring.cpp
  app/PasswordsBridgeWiring.cpp
  settings/sections/SettingsPaneRows.cpp
  settings/store/SettingsStoreShortcuts.cpp
  cloud/CloudExport.cpp
  codes/VaultCodeItems.cpp
  codes/screen/CodesSyncScreens.cpp
  drop/crypto/DropMeta.cpp
  features/shelf/screens/ShelfActivity.cpp
  notch/ClosedFace.cpp
  notch/GlowDriver.cpp
  notch/PlateFlightLayer.cpp
  notch/ShellRootView.cpp
  notch/WindowManager.cpp
  codes/screens/CodeOfferFaces.cpp
  passwords/bridge/PasswordsBridgeWire.cpp
  tiles/Stage.cpp
  ui/View.cpp
  vault/sync/SyncEnrollment.cpp
  vault/sync/SyncRecovery.cpp
  vault/sync/VaultSyncEngine.cpp
  vault/sync/VaultSyncLeave.cpp
  vault/sync/VaultSyncStartAgain.cpp
  widgets/media/CloudWidget.cpp
  widgets/media/MusicWidget.cpp
)
