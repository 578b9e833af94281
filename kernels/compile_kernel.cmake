# cmake -DBRANDLE=... -DSOURCES=a.ips|b.ips|... -DDIR=... -DNAME=... -P compile_kernel.cmake
# A kernel's source is the shared files followed by the kernel's own, joined in
# the order given into DIR/NAME.IPS, the one file that brandle compiles.
# brandle writes its outputs beside the source; --no-wait, as no one is
# there to press Enter.
file(MAKE_DIRECTORY ${DIR})
string(REPLACE "|" ";" SOURCES "${SOURCES}")
set(joined "")
foreach(src ${SOURCES})
  file(READ ${src} text)
  string(APPEND joined "${text}\n")
endforeach()
file(WRITE ${DIR}/${NAME}.IPS "${joined}")
execute_process(COMMAND ${BRANDLE} --no-wait ${NAME}.IPS
  WORKING_DIRECTORY ${DIR} INPUT_FILE /dev/null
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${DIR}/${NAME}.BIN)
  message(FATAL_ERROR "brandle could not compile ${NAME}.IPS (${SOURCES}):\n${out}")
endif()
