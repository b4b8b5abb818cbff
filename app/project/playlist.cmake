# The M3U playlist reader on its own (no windows), so that its fuzz target
# links only the project model and the library.
add_library(quillory_playlist STATIC ${CMAKE_CURRENT_LIST_DIR}/vx_playlist.cpp)
target_include_directories(quillory_playlist PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quillory_playlist PUBLIC quillory_project quillory_lib)
list(APPEND QUILLORY_APP_LIBS quillory_playlist)
list(APPEND QUILLORY_APP_SOURCES ${CMAKE_CURRENT_LIST_DIR}/vx_playlist_job.cpp)
