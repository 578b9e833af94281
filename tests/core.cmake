ips_test(core ips_host)
# The clock shown through the real window.
ips_test(core_window ips_host)
