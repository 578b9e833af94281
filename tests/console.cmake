ips_test(console ips_host)
