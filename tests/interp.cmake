ips_test(interp ips_host)
