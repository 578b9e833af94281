ips_test(files ips_host)
if(TARGET test_files)
  # The program tests run the built quillon on hand-made kernels.
  add_dependencies(test_files quillon)
endif()
