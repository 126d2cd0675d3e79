# The desktop window: application object, main window and its dialogs.
add_library(velmora_app STATIC
  AboutDlg.cpp
  AppLook.cpp
  AutostartEntry.cpp
  CustomizeDlg.cpp
  InstanceClient.cpp
  InstanceMessage.cpp
  InstanceServer.cpp
  LockIndicators.cpp
  LockKeyReader.cpp
  MainFrame.cpp
  DesktopNotifier.cpp
  MainFrameEnd.cpp
  MainFrameFile.cpp
  MainFrameSshConfig.cpp
  MainFrameTray.cpp
  ServerNotices.cpp
  TrayIcon.cpp
  TraySummary.cpp
  RecentFileList.cpp
  VelmoraApp.cpp
  WindowsDlg.cpp)
set_target_properties(velmora_app PROPERTIES AUTOMOC ON)
target_include_directories(velmora_app PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(velmora_app PUBLIC
  velmora_common velmora_explorer velmora_console velmora_widgets velmora_resources velmora_sshconfig
  velmora_control velmora_engine velmora_update_gui Qt6::Widgets Qt6::Network Qt6::DBus)

# The lock keys' states are read from an X11 display through XKB; without the
# library the status bar's lock panes stay greyed.
pkg_check_modules(XCB_XKB IMPORTED_TARGET xcb xcb-xkb)
if(XCB_XKB_FOUND)
  target_compile_definitions(velmora_app PRIVATE VELMORA_HAVE_XCB_XKB)
  target_link_libraries(velmora_app PRIVATE PkgConfig::XCB_XKB)
endif()
