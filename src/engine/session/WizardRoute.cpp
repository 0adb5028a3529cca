/*
 * Decides which wizard page comes before or after a given one. FillRouteFacts copies the
 * installer's state into CRouteFacts but leaves previousSelected, selectionLocal and localChosen
 * as they were, so those come from the caller. RoutePrev and RouteNext then map a page and those
 * facts to its neighbour, returning PAGE_NONE before the intro and for pages they do not handle.
 * The helpers are shared, so a skipped web server page is skipped the same way in both directions.
 */
#include "engine/session/WizardRoute.h"

#include "core/Installer.h"

void FillRouteFacts(const CInstaller& installer, CRouteFacts& facts)
{
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    facts.needsWebServer = installer.NeedsWebServer();
    facts.localAllowed = descriptor.IsLocalInstallAllowed();
    facts.hasLicence = !descriptor.GetLicence().name.empty();
    facts.hasNotes = !descriptor.GetNotes().name.empty();
    facts.startMode = installer.GetStartMode();
    facts.remote = installer.IsRemote();
    facts.uploaded = installer.GetStep(STEP_PACKAGE_UPLOADED);
    facts.verified = installer.GetStep(STEP_PRODUCT_VERIFIED);
    facts.postInstallDone = installer.GetStep(STEP_POST_INSTALL_SCRIPT);
    facts.configured = installer.GetStep(STEP_PRODUCT_CONFIGURED);
}

namespace
{

// Where the web server page leads when it is skipped forwards: what it
// would answer itself.
EWizardPage NextOfHttp(const CRouteFacts& facts)
{
    // A continued run whose package is already uploaded and verified has nothing to review, so it
    // goes straight to the end.
    if (facts.startMode == START_CONTINUE && facts.uploaded && facts.verified)
        return PAGE_DONE;
    return PAGE_REVIEW;
}

EWizardPage PrevOfHttp(const CRouteFacts& facts)
{
    if (facts.startMode == START_CONTINUE)
        return PAGE_INTRO;
    return facts.remote ? PAGE_FTP_ACCOUNT : PAGE_INSTALL_LOC;
}

EWizardPage HttpOrSkip(const CRouteFacts& facts)
{
    return facts.needsWebServer ? PAGE_HTTP : NextOfHttp(facts);
}

EWizardPage PrevOfLocalRemote(const CRouteFacts& facts)
{
    if (facts.hasNotes)
        return PAGE_INTRO_FILE;
    if (facts.hasLicence)
        return PAGE_LICENSE;
    return PAGE_INTRO;
}

EWizardPage LocalRemoteOrFtp(const CRouteFacts& facts)
{
    return facts.localAllowed ? PAGE_LOCAL_REMOTE : PAGE_FTP_ACCOUNT;
}

// The local folder and FTP pages share their way back.
EWizardPage PrevOfTargetPage(const CRouteFacts& facts)
{
    // Example: a fresh run that picked an earlier selection on the intro goes back to the intro. A
    // plain fresh run goes back to the local/remote choice when local installs are allowed, and
    // otherwise to the notes, the licence or the intro, in that order.
    if (facts.startMode == START_CONTINUE || facts.startMode == START_CONFIGURE)
        return PAGE_INTRO;
    if (facts.previousSelected && facts.startMode == START_FRESH)
        return PAGE_INTRO;
    return facts.localAllowed ? PAGE_LOCAL_REMOTE : PrevOfLocalRemote(facts);
}

EWizardPage PrevOfReview(const CRouteFacts& facts)
{
    return facts.needsWebServer ? PAGE_HTTP : PrevOfHttp(facts);
}

EWizardPage NextOfIntro(const CRouteFacts& facts)
{
    if (facts.startMode == START_CONFIGURE)
        return facts.remote ? PAGE_FTP_ACCOUNT : PAGE_DONE;
    if (facts.startMode == START_CONTINUE) {
        // Example: a remote run that is uploaded and verified but not configured goes to the
        // account page. A local run needs only the upload and verification steps.
        if (facts.remote && !(facts.uploaded && facts.verified && facts.configured))
            return PAGE_FTP_ACCOUNT;
        if (!facts.remote && !(facts.uploaded && facts.verified))
            return PAGE_INSTALL_LOC;
        if (facts.postInstallDone)
            return PAGE_DONE;
        return HttpOrSkip(facts);
    }
    if (facts.previousSelected)
        return facts.selectionLocal ? PAGE_INSTALL_LOC : PAGE_FTP_ACCOUNT;
    // The licence comes before the notes, matching RoutePrev, where the notes page leads back to
    // the licence.
    if (facts.hasLicence)
        return PAGE_LICENSE;
    if (facts.hasNotes)
        return PAGE_INTRO_FILE;
    return LocalRemoteOrFtp(facts);
}

} // namespace

EWizardPage RoutePrev(EWizardPage page, const CRouteFacts& facts)
{
    switch (page) {
    case PAGE_INTRO:
        return PAGE_NONE;
    case PAGE_LICENSE:
        return PAGE_INTRO;
    case PAGE_INTRO_FILE:
        return facts.hasLicence ? PAGE_LICENSE : PAGE_INTRO;
    case PAGE_LOCAL_REMOTE:
        return PrevOfLocalRemote(facts);
    case PAGE_INSTALL_LOC:
    case PAGE_FTP_ACCOUNT:
        return PrevOfTargetPage(facts);
    case PAGE_HTTP:
        return PrevOfHttp(facts);
    case PAGE_REVIEW:
    // Back from the actions page skips the review and lands where the review's own back would go.
    case PAGE_ACTIONS:
        return PrevOfReview(facts);
    case PAGE_DONE:
        return PAGE_ACTIONS;
    default:
        return PAGE_NONE;
    }
}

EWizardPage RouteNext(EWizardPage page, const CRouteFacts& facts)
{
    switch (page) {
    case PAGE_INTRO:
        return NextOfIntro(facts);
    case PAGE_LICENSE:
        return facts.hasNotes ? PAGE_INTRO_FILE : LocalRemoteOrFtp(facts);
    case PAGE_INTRO_FILE:
        return LocalRemoteOrFtp(facts);
    case PAGE_LOCAL_REMOTE:
        return facts.localChosen ? PAGE_INSTALL_LOC : PAGE_FTP_ACCOUNT;
    case PAGE_INSTALL_LOC:
        return HttpOrSkip(facts);
    case PAGE_FTP_ACCOUNT:
        // A configure-only run ends after the account page, skipping the web server.
        if (facts.startMode == START_CONFIGURE)
            return PAGE_DONE;
        return HttpOrSkip(facts);
    case PAGE_HTTP:
        return NextOfHttp(facts);
    case PAGE_REVIEW:
        return PAGE_ACTIONS;
    case PAGE_ACTIONS:
        return PAGE_DONE;
    default:
        return PAGE_NONE;
    }
}
