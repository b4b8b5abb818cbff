# The Sony SCSI recorders with their own command set (Dev_Sony924,
# Dev_Sony926, Dev_Sony948S).
target_sources(quillory_drivers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sony.cpp
)
