# The JVC and TEAC recorders: the vendor area/subcode command set and the
# TEAC MMC recorder.
target_sources(quillory_drivers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/jvc.cpp
)
