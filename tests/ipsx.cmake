# The IPS-X kernel on the built quillon against the built brandle.
ips_test(ipsx)
if(TARGET test_ipsx)
  add_dependencies(test_ipsx quillon brandle ipsx_kernel desktop_kernel)
endif()
