# cmake -DBRANDLE=... -DSOURCE=... -DDIR=... -DNAME=... -P compile_kernel.cmake
# brandle names its outputs after its argument and writes them in the current
# directory, so the source is copied into DIR as NAME.IPS and compiled there.
# Standard input is /dev/null: brandle's closing wait for Enter then ends at once.
file(MAKE_DIRECTORY ${DIR})
configure_file(${SOURCE} ${DIR}/${NAME}.IPS COPYONLY)
execute_process(COMMAND ${BRANDLE} ${NAME}.IPS
  WORKING_DIRECTORY ${DIR} INPUT_FILE /dev/null
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${DIR}/${NAME}.BIN)
  message(FATAL_ERROR "brandle could not compile ${SOURCE}:\n${out}")
endif()
