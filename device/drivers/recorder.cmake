# The recorder interface with the generic driver, the track writer and the
# track reader.
target_sources(quillory_drivers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scsi_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/track_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/track_reader.cpp
)
