# Sessions of the built quillon on the built desktop kernel.
ips_test(kernel ips_common)
if(TARGET test_kernel)
  add_dependencies(test_kernel quillon desktop_kernel)
endif()
