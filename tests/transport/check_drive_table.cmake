# Runs tools/gen_drive_table.py into a file of the build tree and fails when
# the result differs from the checked-in device/transport/drive_table_data.inc.
# Called as: cmake -DPYTHON=... -DSOURCE_DIR=... -DOUT=... -P check_drive_table.cmake
execute_process(
  COMMAND ${PYTHON} ${SOURCE_DIR}/tools/gen_drive_table.py ${OUT}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "tools/gen_drive_table.py failed (${result})")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${SOURCE_DIR}/device/transport/drive_table_data.inc
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "device/transport/drive_table_data.inc differs from what tools/gen_drive_table.py "
                      "makes of the tables in tools/; run: tools/gen_drive_table.py "
                      "device/transport/drive_table_data.inc")
endif()
