ips_test(host ips_host)
if(TARGET test_host)
  # The black-box tests run the built program.
  add_dependencies(test_host quillon)
endif()
