// Host state of the kernel's text interpreter support.
#pragma once

struct NameScan {
  // Inside a "(" comment; outlives a scan and an input line until ")" comes.
  bool in_comment = false;
};
