ips_test(core ips_core)
# The clock shown through the real window.
ips_test(core_window ips_console ips_core)
