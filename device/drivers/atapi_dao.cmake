# The ATAPI recorders that write disc-at-once with a cue sheet
# (Dev_Waitec_WT3284 and its members) and those without disc-at-once
# (Dev_Delta, Dev_HP3100).
target_sources(quillory_drivers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/atapi_dao.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atapi_nodao.cpp
)
