add_executable(fuzz_config ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_config.cpp)
target_link_libraries(fuzz_config PRIVATE ips_host)
target_link_options(fuzz_config PRIVATE -fsanitize=fuzzer)
