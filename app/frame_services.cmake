# Application services, settings with the settings dialog, the dialog bases
# and the progress callbacks, and the help file.
list(APPEND QUILLORY_APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dlg_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_app_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_help.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_setup.cpp
)
list(APPEND QUILLORY_APP_LIBS quillory_ui quillory_transport quillory_project quillory_tk quillory_lib)
