#pragma once
// Passwords never reach a log line or a message in the clear: every writer of
// the installation log passes its text through here.
#include <string>

// Replaces every occurrence of the secret in the text with a fixed mask.
// Secrets shorter than four characters are left alone: they would mask
// ordinary words and numbers all over the log.
void MaskSecret(std::string& text, const std::string& secret);
