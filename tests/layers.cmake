# Which layer may include what: the host's headers only in vm/backends, and
# nothing above common/ in the device models.
add_test(NAME Layers.HostHeadersOnlyInBackends COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/layers/check_includes.sh ${PROJECT_SOURCE_DIR})
