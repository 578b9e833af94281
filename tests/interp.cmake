ips_test(interp ips_console ips_core)
