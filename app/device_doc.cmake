# The device document (recorder access for windows and jobs), the write
# dialog and the screen-saver inhibition over D-Bus.
find_package(Qt6 REQUIRED COMPONENTS DBus)
list(APPEND QUILLORY_APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/vx_scsidoc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_screensaver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_writedlg.cpp
)
list(APPEND QUILLORY_APP_LIBS quillory_drivers quillory_transport quillory_project quillory_ui quillory_tk quillory_lib Qt6::DBus)
