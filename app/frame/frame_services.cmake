# Application services, settings with the settings dialog, the dialog bases
# and the progress callbacks, the volume-descriptor dialog, the help file, the
# start-up window and the screen-saver inhibition over D-Bus.
find_package(Qt6 REQUIRED COMPONENTS DBus)
list(APPEND QUILLORY_APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dlg_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlg_volume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_app_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_help.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_screensaver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_startwin.cpp
)
list(APPEND QUILLORY_APP_LIBS quillory_ui quillory_transport quillory_project quillory_tk quillory_lib Qt6::DBus)
