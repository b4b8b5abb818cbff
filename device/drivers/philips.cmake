# The Philips-style vendor recorders (Dev_IMS521 and its disc-at-once line,
# Dev_Panasonic, Dev_Plasmon, Dev_Yamaha100) and the vendor "layout + track
# table" disc-at-once procedure they share with the Ricoh drivers.
target_sources(quillory_drivers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vendor_dao.cpp
  ${CMAKE_CURRENT_LIST_DIR}/philips.cpp
  ${CMAKE_CURRENT_LIST_DIR}/philips_vendors.cpp
)
