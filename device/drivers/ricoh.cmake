# The Ricoh recorders Dev_RO1420 and Dev_MP6200A (Dev_MP6200S lives with the
# Yamaha pattern); their disc-at-once is the vendor procedure of vendor_dao.
target_sources(quillory_drivers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ricoh.cpp
)
