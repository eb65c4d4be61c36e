// The dialogue of each script command: asks for the command's values, checks the numbers
// against their ranges, shows what was understood, asks for confirmation and appends at most
// one line to the open script file.
#pragma once

namespace maker {

// `key` is a menu key with a dialogue: 1-9, A, C, D, E, F or G.
void CommandDialogue(char key);

}  // namespace maker
