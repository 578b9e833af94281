// The key script of --keys, read from its file: both front ends, the
// terminal's and the page's, start with it.
#include "vm/host/front_end.h"
#include "vm/machine.h"
#include "vm/backends/key_script_file.h"

bool load_key_script(const std::string& path, KeyScript& script, std::string& error) {
  std::string text;
  if (!read_key_script_file(path, text, error)) return false;
  if (!parse_key_script(text, script, error)) {
    error = "key script " + path + ", " + error;
    return false;
  }
  return true;
}
