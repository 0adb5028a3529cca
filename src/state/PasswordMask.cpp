/*
 * Masks a secret in log text, in place, with an eight-star mask. Secrets under four characters are
 * skipped.
 */
#include "state/PasswordMask.h"

namespace
{
const size_t kShortestMaskedPassword = 4;
const char kPasswordMask[] = "********";
} // namespace

void MaskSecret(std::string& text, const std::string& secret)
{
    if (secret.size() < kShortestMaskedPassword)
        return;
    size_t position = text.find(secret);
    while (position != std::string::npos) {
        text.replace(position, secret.size(), kPasswordMask);
        // The search resumes past the inserted mask, so a secret made of stars cannot match inside
        // its own mask.
        position = text.find(secret, position + sizeof(kPasswordMask) - 1);
    }
}
