ips_test(console ips_console ips_core)
