# The project document with its project and directory windows, and the
# playlist import into a directory (the reader is playlist.cmake).
list(APPEND QUILLORY_APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/vx_prjdoc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_prjwin.cpp
)
list(APPEND QUILLORY_APP_LIBS quillory_project quillory_ui quillory_tk quillory_lib)
