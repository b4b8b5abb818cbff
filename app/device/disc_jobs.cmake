# The disc jobs beside track-at-once writing: the disc-at-once audio writer,
# erasing, fixating and the new-job chooser, and copying discs.
list(APPEND QUILLORY_APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dlg_blank.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlg_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlg_dao.cpp
)
list(APPEND QUILLORY_APP_LIBS quillory_drivers quillory_transport quillory_project quillory_ui quillory_tk quillory_lib)
