# Reading discs back: the file-system reader of the device document, the
# read dialogs (track, track list, session import) and the disc report.
list(APPEND QUILLORY_APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dlg_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_discreader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_reportwin.cpp
)
list(APPEND QUILLORY_APP_LIBS quillory_drivers quillory_transport quillory_project quillory_ui quillory_tk quillory_lib)
