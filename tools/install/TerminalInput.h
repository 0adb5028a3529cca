#pragma once
// Reading from the controlling terminal (/dev/tty), so that answers and
// passwords never come from a pipe meant for something else.
#include <string>

// Whether a terminal is there to ask.
bool HaveTerminal();
// Shows prompt and reads one line with echo off. False without a terminal or
// when reading failed (end of input, interrupted).
bool ReadSecretFromTerminal(const std::string& prompt, std::string& secret);
// Shows prompt and reads a yes/no answer; false without a terminal.
bool AskTerminalYesNo(const std::string& prompt, bool& yes);
