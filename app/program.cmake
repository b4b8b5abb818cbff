# The program a user starts: the application's start-up, commands and
# shut-down, which put the rooms together, and the executable with the files
# it ships (MSG/SCSI.MSG, the help file, the desktop entry).
list(APPEND QUILLORY_APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/vx_app_main.cpp
)
list(APPEND QUILLORY_APP_LIBS quillory_resources quillory_drivers quillory_transport quillory_project quillory_ui quillory_tk quillory_lib)

# The executable is made once quillory_app exists (after every area's
# .cmake was read); the rest of this file runs then.
cmake_language(DEFER CALL include ${CMAKE_CURRENT_LIST_DIR}/program/executable.cmake)
