#pragma once
// Which wizard page follows which: the navigation rules of every page,
// answered from the start mode, the progress flags, the package and the
// wizard's flags at the moment a page is asked. The pages' GetPrev and
// GetNext only gather the facts and map the answer to a page object, so the
// rules live here once and need no window.
class CInstaller;

enum EWizardPage {
    PAGE_NONE = 0,
    PAGE_INTRO = 1,
    PAGE_LICENSE = 2,
    PAGE_INTRO_FILE = 3,
    PAGE_LOCAL_REMOTE = 4,
    PAGE_INSTALL_LOC = 5,
    PAGE_FTP_ACCOUNT = 6,
    PAGE_HTTP = 7,
    PAGE_REVIEW = 8,
    PAGE_ACTIONS = 9,
    PAGE_DONE = 10,
};

struct CRouteFacts {
    // The package.
    bool needsWebServer = false;
    bool localAllowed = false;
    bool hasLicence = false;
    bool hasNotes = false;
    // The start mode (EStartMode) and the progress flags of the current or
    // reloaded installation.
    int startMode = 0;
    bool remote = true;
    bool uploaded = false;
    bool verified = false;
    bool postInstallDone = false;
    bool configured = false;
    // The wizard: a row of the intro page's list is selected, and whether
    // that saved installation is local; the local/remote page's choice.
    bool previousSelected = false;
    bool selectionLocal = false;
    bool localChosen = false;
};

// The package's and the installer core's facts; the wizard's own flags are
// left as given.
void FillRouteFacts(const CInstaller& installer, CRouteFacts& facts);

EWizardPage RoutePrev(EWizardPage page, const CRouteFacts& facts);
EWizardPage RouteNext(EWizardPage page, const CRouteFacts& facts);
