# The ATAPI MMC drivers (Dev_ATAPIReader, Dev_ATAPIRecorder, Dev_Sony928)
# with the mode page layouts and speed maps the driver families share.
target_sources(quillory_drivers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/atapi_recorder.cpp
)
