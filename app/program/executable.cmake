# Deferred part of program.cmake: the executable quillory_de, the files it
# reads from beside itself, and where `cmake --install` puts everything.
#
# Installed layout: the program, its run-time libraries, MSG/SCSI.MSG,
# the help file and ZZZ.MP3 together in <prefix>/lib/quillory_de (the
# program finds them beside its real file), a link <prefix>/bin/quillory_de,
# the desktop entry and its icon under <prefix>/share.
if(NOT TARGET quillory_app OR NOT TARGET quillory_resources)
  return()
endif()

set(quillory_src ${PROJECT_SOURCE_DIR})
add_executable(quillory_de ${quillory_src}/app/main.cpp)
target_link_libraries(quillory_de PRIVATE quillory_app quillory_resources)

# The ASPI-style library is loaded by name at run time, so it is built with
# the program; so is the disc tool the README mentions.
foreach(runtime quillory_aspi quillory-vrec)
  if(TARGET ${runtime})
    add_dependencies(quillory_de ${runtime})
  endif()
endforeach()

# Shipped files beside the program in the build folder.
set(quillory_bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
add_custom_command(
  OUTPUT ${quillory_bin}/MSG/SCSI.MSG ${quillory_bin}/quillhelp.hlp ${quillory_bin}/ZZZ.MP3
  COMMAND ${CMAKE_COMMAND} -E make_directory ${quillory_bin}/MSG
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${quillory_src}/MSG/SCSI.MSG ${quillory_bin}/MSG/SCSI.MSG
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${quillory_src}/help/quillhelp.hlp ${quillory_bin}/quillhelp.hlp
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${quillory_src}/resources/sounds/ZZZ.MP3 ${quillory_bin}/ZZZ.MP3
  DEPENDS ${quillory_src}/MSG/SCSI.MSG ${quillory_src}/help/quillhelp.hlp ${quillory_src}/resources/sounds/ZZZ.MP3
  COMMENT "Copying MSG/SCSI.MSG, quillhelp.hlp and ZZZ.MP3 beside the program")
add_custom_target(quillory_de_files DEPENDS ${quillory_bin}/MSG/SCSI.MSG ${quillory_bin}/quillhelp.hlp ${quillory_bin}/ZZZ.MP3)
add_dependencies(quillory_de quillory_de_files)

# The RPATH of the program and of the libraries names $ORIGIN and
# $ORIGIN/../lib/quillory_de; everything sits in one folder here.
install(TARGETS quillory_de RUNTIME DESTINATION lib/quillory_de)
foreach(lib quillory_aspi quillory_vrec)
  if(TARGET ${lib})
    install(TARGETS ${lib} LIBRARY DESTINATION lib/quillory_de)
  endif()
endforeach()
if(TARGET quillory-vrec)
  install(TARGETS quillory-vrec RUNTIME DESTINATION lib/quillory_de)
endif()
install(FILES ${quillory_src}/MSG/SCSI.MSG DESTINATION lib/quillory_de/MSG)
install(FILES ${quillory_src}/help/quillhelp.hlp DESTINATION lib/quillory_de)
# The silent file of the numbered playlist layout.
install(FILES ${quillory_src}/resources/sounds/ZZZ.MP3 DESTINATION lib/quillory_de)
install(CODE "
  set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bindir}\")
  file(CREATE_LINK ../lib/quillory_de/quillory_de \"\${bindir}/quillory_de\" SYMBOLIC)
  message(STATUS \"Installing: \${bindir}/quillory_de -> ../lib/quillory_de/quillory_de\")
")
install(FILES ${quillory_src}/help/quillory_de.desktop DESTINATION share/applications)
install(FILES ${quillory_src}/resources/images/icon_100.png
  DESTINATION share/icons/hicolor/32x32/apps RENAME quillory_de.png)
