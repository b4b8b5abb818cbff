# The drives window: the mounted file systems as icons that open folders.
list(APPEND QUILLORY_APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/vx_drivewin.cpp
)
list(APPEND QUILLORY_APP_LIBS quillory_ui quillory_tk quillory_lib)
