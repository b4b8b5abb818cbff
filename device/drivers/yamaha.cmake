# The Yamaha-pattern SCSI recorders: the Yamaha form (Dev_Yamaha400,
# Dev_Yamaha200, Dev_Yamaha4260, Dev_Yamaha4416) and the Plextor form
# (Dev_Plextor8220, Dev_Plextor412, Dev_Panasonic7502).
target_sources(quillory_drivers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/yamaha.cpp
)
