# Which layer may include what: the host's headers only in vm/backends,
# nothing above common/ in the device models, and no backend but the DOS
# services in the subsystems.
add_test(NAME Layers.HostHeadersOnlyInBackends COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/layers/check_includes.sh ${PROJECT_SOURCE_DIR})
