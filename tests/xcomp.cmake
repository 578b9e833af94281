ips_test(xcomp ips_xcomp ips_common)
if(TARGET test_xcomp)
  # The black-box tests run the built program.
  add_dependencies(test_xcomp brandle)
endif()
