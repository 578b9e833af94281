# The machine's subsystems link the device models, the DOS services and
# common/ alone: every object of ips_core, ips_console and ips_serial is
# linked in, without the terminal, the host threads and the program, so a
# subsystem that called one of them would fail to link here.
ips_test(subsystems ips_devices ips_dos ips_common)
if(TARGET test_subsystems)
  target_sources(test_subsystems PRIVATE
    $<TARGET_OBJECTS:ips_core> $<TARGET_OBJECTS:ips_console> $<TARGET_OBJECTS:ips_serial>)
endif()
