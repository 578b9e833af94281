ips_test(core ips_core)
