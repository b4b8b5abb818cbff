# Property dialogs of the project, its data track (options, volume
# descriptor, image building) and its audio, file and image entries.
list(APPEND QUILLORY_APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dlg_project.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlg_tracks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlg_scan.cpp
)
list(APPEND QUILLORY_APP_LIBS quillory_project quillory_ui quillory_tk quillory_lib)
