# Included by the build's kernel scripts (cmake -P): how a kernel is made from
# its source files, the one way for the kernel and for the measures of it.
#
# ips_join_and_compile(SOURCES DIR NAME): joins the files, in the order given
# and each ended by a line end, into DIR/NAME.IPS, the one file that brandle
# compiles, and compiles it there with ${BRANDLE}; brandle writes its outputs
# beside the source, --no-wait as no one is there to press Enter. Sets
# brandle_rc to brandle's exit code, brandle_out to what it printed and
# joined_length to the length of NAME.IPS.
function(ips_join_and_compile sources dir name)
  set(joined "")
  foreach(src ${sources})
    file(READ ${src} text)
    string(APPEND joined "${text}\n")
  endforeach()
  file(WRITE ${dir}/${name}.IPS "${joined}")
  execute_process(COMMAND ${BRANDLE} --no-wait ${name}.IPS
    WORKING_DIRECTORY ${dir} INPUT_FILE /dev/null
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  string(LENGTH "${joined}" length)
  set(brandle_rc ${rc} PARENT_SCOPE)
  set(brandle_out "${out}" PARENT_SCOPE)
  set(joined_length ${length} PARENT_SCOPE)
endfunction()
