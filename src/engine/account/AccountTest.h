#pragma once
// The remote-account test (task 2): proves that the FTP/SFTP account can do
// everything the installation will do, looks for an earlier installation,
// places the work folder with the helper key and the ping script, removes
// work folders that earlier runs left behind, and searches the
// web address of the upload folder. A local installation only gets the work
// folder and the scripts. Runs on the worker thread; reports only through the
// page's CHTTPDetectionCallback.
#include <string>
#include <wx/string.h>

class CCurlManager;
class CHTTPDetectionCallback;
class CInstaller;
class CTaskContext;
struct CNamedDocument;

class CAccountTest
{
  public:
    CAccountTest(CTaskContext& context, CHTTPDetectionCallback& callback);

    void TestAccount();

  private:
    // AccountTest.cpp: the order of the checks and the FTP mode fallback.
    bool RunAccountChecks(CCurlManager& session, wxString& message, bool& connected, bool& stopped);
    bool UploadPingScriptInAnyMode(CCurlManager& session, wxString& message);
    bool RemoveTestFile(CCurlManager& session, wxString& message);
    // FTP: the quickest way of naming an uploaded file that this server
    // takes (AccountUploadMethod.cpp).
    void ChooseUploadMethod(CCurlManager& session);
    bool UploadMethodWorks(CCurlManager& session, long method);
    void RemovePreviousHtaccess(CCurlManager& session);
    void ReportError(const CCurlManager& session, const wxString& message);

    // TargetClash.cpp: whether the upload folder already holds the package folder.
    bool TargetIsFree(CCurlManager& session);
    bool ListAccountFolder(CCurlManager& session, wxString& listing);

    // AccountFolders.cpp: the folders the installation works in.
    bool CreateInstallFolder(CCurlManager& session, wxString& message);
    bool CreateWorkFolders(CCurlManager& session, wxString& logText, wxString& message);
    bool CreateRemoteWorkFolders(CCurlManager& session, wxString& logText, wxString& message);
    bool CreateLocalWorkFolders(wxString& message);
    void TestPermissionCommand(CCurlManager& session);
    void CreateModeTestFolder(CCurlManager& session);
    bool RemoveTmpFolder(CCurlManager& session);

    // AccountScripts.cpp: the helper key and the ping script in the work folder.
    bool UploadPingScript(CCurlManager& session, wxString& message, bool record);
    bool PlaceHelperKey(CCurlManager& session, wxString& message);
    bool PlaceScript(CCurlManager& session, const CNamedDocument& script, const wxString& remoteError,
                     const wxString& localError, bool record, wxString& message);

    // StaleWorkFolders.cpp: work folders of earlier runs that ended without
    // their clean-up (a crash, a lost connection).
    void RemoveStaleWorkFolders(CCurlManager& session);
    void RemoveStaleRemoteFolders(CCurlManager& session, const wxString& parent);
    void RemoveStaleLocalFolders(const wxString& parent);

    // WebAddressFinder.cpp: the web address search.
    void FindWebAddress();
    bool AnswersPing(const wxString& url);

    wxString AccountFolderUrl() const;
    wxString WorkFolderPath() const;
    wxString TmpFolderPath() const;
    std::string LocalPath(const wxString& relative) const;
    bool ShouldStop();

    CTaskContext& m_context;
    CHTTPDetectionCallback& m_callback;
    CInstaller& m_installer;
    bool m_remote;
};
