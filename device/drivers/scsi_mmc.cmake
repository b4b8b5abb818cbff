# The MMC recorders on SCSI adapters: those that read their write
# configuration from the drive (Dev_Plextor_PX_W1210S and its members) and
# those that keep it themselves (Dev_Toshiba_SDR1002 and its members).
target_sources(quillory_drivers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scsi_mmc.cpp
)
