ips_test(host ips_host)
if(TARGET test_host)
  # The black-box tests run the built program.
  add_dependencies(test_host quillon brandle desktop_kernel)
  # The install test compares with the prefix that a plain install uses.
  target_compile_definitions(test_host PRIVATE IPS_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}")
endif()
