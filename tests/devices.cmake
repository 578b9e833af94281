# The device models link with common/ alone: every object of the library is
# linked in, so a device that called a host backend (or curses) would fail
# to link here.
ips_test(devices "$<LINK_LIBRARY:WHOLE_ARCHIVE,ips_devices>" ips_common)
