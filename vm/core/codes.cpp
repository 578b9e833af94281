/*
 * Binds the core rows alone, leaving other table entries untouched.
 */
#include "vm/core/primitives.h"

void bind_core_codes(CodeTable& t) { bind_code_part<CodePart::core>(t); }
