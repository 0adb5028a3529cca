/*
 * Keeps the process-wide prompt in an atomic pointer, and falls back to a prompt that answers No
 * and drops notices while none is set.
 */
#include "engine/workers/UserPrompt.h"

#include <atomic>

namespace
{

class CSilentPrompt : public CUserPrompt
{
  public:
    bool AskYesNo(const wxString&, const wxString&, EIcon) override { return false; }
    void Tell(const wxString&, const wxString&, EIcon) override {}
};

CSilentPrompt g_silentPrompt;
std::atomic<CUserPrompt*> g_prompt{nullptr};

} // namespace

void SetUserPrompt(CUserPrompt* prompt)
{
    g_prompt = prompt;
}

CUserPrompt& GetUserPrompt()
{
    // A single load, so the null test and the returned reference both use the same pointer even if
    // another thread calls SetUserPrompt meanwhile.
    CUserPrompt* prompt = g_prompt;
    return prompt ? *prompt : g_silentPrompt;
}
