ips_test(files ips_host)
