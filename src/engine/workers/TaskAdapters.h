#pragma once
// Small bridges between what a task body has (its context, the user prompt)
// and what the installation state's algorithms ask for (a rollback
// checkpoint, the changed-target question). Used on the task's thread.
#include "engine/workers/TaskContext.h"
#include "engine/workers/UserPrompt.h"
#include "state/ChangedTarget.h"
#include "state/Rollback.h"

#include <wx/string.h>

class CInstaller;

// The rollback's checkpoint is the task's.
class CTaskRollbackCheckpoint : public CRollbackCheckpoint
{
  public:
    explicit CTaskRollbackCheckpoint(CTaskContext& context) : m_context(context) {}
    bool ShouldContinue() override { return m_context.ShouldContinue(); }

  private:
    CTaskContext& m_context;
};

// "Settings changed" as a Yes/No question with the product name as caption
// and the question icon; the task waits for the answer.
class CPromptedChangedTargetQuestion : public CChangedTargetQuestion
{
  public:
    CPromptedChangedTargetQuestion(CUserPrompt& prompt, const wxString& caption)
        : m_prompt(prompt), m_caption(caption)
    {
    }
    bool AskDeletePreviousFiles(bool remote) override
    {
        return m_prompt.AskYesNo(m_caption, ChangedTargetQuestionText(remote), CUserPrompt::ICON_QUESTION);
    }

  private:
    CUserPrompt& m_prompt;
    wxString m_caption;
};

// The caption of the installer's message boxes: the product name.
wxString ProductCaption(const CInstaller& installer);
