# Window base with user events and drag and drop, hierarchy documents, the
# tree view and the plain tree window.
list(APPEND QUILLORY_APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/vx_basewin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_hierarchydoc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_hierarchyview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vx_treewin.cpp
)
list(APPEND QUILLORY_APP_LIBS quillory_project quillory_ui quillory_tk quillory_lib)
