# The desktop window: application object, main window and its dialogs.
add_library(velmora_app STATIC
  AboutDlg.cpp
  AppLook.cpp
  CustomizeDlg.cpp
  FolderDialog.cpp
  MainFrame.cpp
  MainFrameFile.cpp
  RecentFileList.cpp
  VelmoraApp.cpp
  WindowsDlg.cpp)
set_target_properties(velmora_app PROPERTIES AUTOMOC ON)
target_include_directories(velmora_app PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(velmora_app PUBLIC
  velmora_common velmora_explorer velmora_console velmora_messagebox velmora_resources
  velmora_engine Qt6::Widgets)
