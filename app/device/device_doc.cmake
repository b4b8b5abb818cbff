# The device document (recorder access for windows and jobs), its device
# window and the write dialog.
list(APPEND QUILLORY_APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/vx_scsidoc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_scsiwin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_writedlg.cpp
)
list(APPEND QUILLORY_APP_LIBS quillory_drivers quillory_transport quillory_project quillory_ui quillory_tk quillory_lib)
