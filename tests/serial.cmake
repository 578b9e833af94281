ips_test(serial ips_host)
