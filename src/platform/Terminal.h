// Terminal: whether a standard stream is an interactive terminal, so a
// command-line program can redraw progress in place there and write plain
// lines to a pipe or a file. Stateless; any thread.
#pragma once

enum class StandardStream { Output, Error };

bool IsTerminal(StandardStream stream);
