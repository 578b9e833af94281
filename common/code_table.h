// The code list as the Markdown table of docs/codes.md.
#pragma once

#include <string>

#include "common/codes.h"

std::string code_table_markdown();
