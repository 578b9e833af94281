/*
 * Binds the console part's primitives into the code table.
 */
#include "vm/console/console_codes.h"

void bind_console_codes(CodeTable& t) { bind_code_part<CodePart::console>(t); }
