# cmake -DBRANDLE=... -DSOURCES=a.ips|b.ips|... -DDIR=... -DNAME=... -P compile_kernel.cmake
# A kernel's source is the shared files followed by the kernel's own, joined in
# the order given into DIR/NAME.IPS and compiled there (kernel_source.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/kernel_source.cmake)
file(MAKE_DIRECTORY ${DIR})
string(REPLACE "|" ";" SOURCES "${SOURCES}")
ips_join_and_compile("${SOURCES}" ${DIR} ${NAME})
if(NOT brandle_rc EQUAL 0)
  file(REMOVE ${DIR}/${NAME}.BIN)
  message(FATAL_ERROR "brandle could not compile ${NAME}.IPS (${SOURCES}):\n${brandle_out}")
endif()
