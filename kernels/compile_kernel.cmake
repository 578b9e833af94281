# cmake -DBRANDLE=... -DSOURCES=a.ips|b.ips|... -DDIR=... -DNAME=... -P compile_kernel.cmake
# A kernel's source is the shared files followed by the kernel's own, joined in
# the order given into DIR/NAME.IPS, the one file that brandle compiles.
# brandle names its outputs after its argument and writes them in the current
# directory, so it runs in DIR. Standard input is /dev/null: brandle's closing
# wait for Enter then ends at once.
file(MAKE_DIRECTORY ${DIR})
string(REPLACE "|" ";" SOURCES "${SOURCES}")
set(joined "")
foreach(src ${SOURCES})
  file(READ ${src} text)
  string(APPEND joined "${text}\n")
endforeach()
file(WRITE ${DIR}/${NAME}.IPS "${joined}")
execute_process(COMMAND ${BRANDLE} ${NAME}.IPS
  WORKING_DIRECTORY ${DIR} INPUT_FILE /dev/null
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${DIR}/${NAME}.BIN)
  message(FATAL_ERROR "brandle could not compile ${NAME}.IPS (${SOURCES}):\n${out}")
endif()
