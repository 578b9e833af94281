ips_test(window ips_console ips_core)
