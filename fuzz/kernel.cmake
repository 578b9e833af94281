add_executable(fuzz_kernel ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_kernel.cpp)
target_link_libraries(fuzz_kernel PRIVATE ips_host)
target_link_options(fuzz_kernel PRIVATE -fsanitize=fuzzer)
