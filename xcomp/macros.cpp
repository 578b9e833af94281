// Macros: named source text, checked word by word when defined and read in
// place of the name each time it is met.
#include "xcomp/compiler.h"

#include <string>

bool try_macro(Compiler& c, std::string_view token, bool query) {
  auto it = c.macros.named.find(trim(token));
  if (it == c.macros.named.end()) return false;
  if (query) return true;
  // A body word that was a number at definition can later name a macro, so
  // expansions can form a cycle that never ends; the budget ends it. It is
  // also the one bound on expansions open inside each other: each holds at
  // least a blank and a character of its body still unread.
  const Text& body = c.macros.entries[it->second].body;
  c.expanded += body.size();
  if (c.expanded > c.expansion_budget) {
    fail(c, "Macro expansion budget spent: more than " + std::to_string(c.expansion_budget >> 20) +
                " MiB of macro text in one compile.");
    return true;
  }
  push_pending(c.reader, body);
  return true;
}

void define_macro(Compiler& c) {
  const std::size_t started_at = c.reader.token_pos;
  Text token;
  if (!read_token(c.reader, c.console, ' ', token) || trim(token) == ";MACRO") {
    fail(c, "Syntax Error.");
    return;
  }
  const Text name = trim(token);
  if (try_macro(c, name, true) || try_keyword(c, name, true) || try_word(c, name, true)) {
    fail(c, "The Macro name " + token + " is already used.");
    return;
  }
  if (c.failed || refuse_long_name(c, name)) return;
  Text body = " ";
  bool completed = false;
  while (!c.failed && read_token(c.reader, c.console, ' ', token)) {
    const Text t = trim(token);
    if (t == ";MACRO") {
      completed = true;
      break;
    }
    // A comment in a body is commentary on the definition: it is dropped
    // here rather than opened again at every use.
    if (t == "(") {
      skip_comment(c);
      continue;
    }
    if (!(try_macro(c, t, true) || try_keyword(c, t, true) || try_word(c, t, true) ||
          try_number(c, t, true))) {
      fail(c, "The token " + t + " is not numeric or is unknown.");
      return;
    }
    body = make_text(body + t + " ");
  }
  if (c.failed) return;
  if (!completed) {
    c.reader.token_pos = started_at;
    fail(c, "Macro definition not completed.");
    return;
  }
  c.macros.entries.push_back({name, body});
  c.macros.named[name] = c.macros.entries.size() - 1;
}
