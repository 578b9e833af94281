ips_test(window ips_host)
