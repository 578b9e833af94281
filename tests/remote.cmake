# The remote kernel and the operator end on built quillons, joined through
# socat pseudo-terminal pairs.
ips_test(remote)
if(TARGET test_remote)
  add_dependencies(test_remote quillon remote_kernel operator_kernel)
endif()
