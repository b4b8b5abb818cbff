# The data track's image writer, the project file and the read-back of a
# disc's volume descriptors and directory records.
target_sources(quillory_project PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/image_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iso_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iso_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prj_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_ahead.cpp
)
