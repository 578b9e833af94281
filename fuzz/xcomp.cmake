add_executable(fuzz_xcomp ${CMAKE_CURRENT_LIST_DIR}/xcomp_fuzz.cpp)
target_link_libraries(fuzz_xcomp PRIVATE ips_xcomp)
target_link_options(fuzz_xcomp PRIVATE -fsanitize=fuzzer)
