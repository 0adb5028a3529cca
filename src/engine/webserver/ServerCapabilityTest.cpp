// The server capability test: uploads the encoded version files and the
// configuration script into the work folder, then asks the script one
// question after another and fills a copy of the capabilities record, which
// goes back into the installer only when the test ran to its end.
#include "engine/webserver/ServerCapabilityTest.h"

#include "core/Installer.h"
#include "engine/webserver/HelperRequests.h"
#include "engine/workers/TaskContext.h"
#include "engine/workers/Tasks.h"
#include "package/PathRules.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "state/ServerCapabilities.h"
#include "state/Target.h"
#include "transfer/CurlManager.h"
#include "transfer/InstallerListener.h"
#include "transfer/UrlEscaping.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

// Keeps at most length bytes and returns shorter text unchanged.
std::string Cut(const std::string& text, size_t length)
{
    return text.size() > length ? text.substr(0, length) : text;
}

// Loops because write may take fewer bytes than asked. A zero or failed write ends with false, and
// the result of close is the last check. Mode 0644 applies only when the file is created; O_TRUNC
// empties an existing one, and open fails when the name is a symbolic link.
bool WriteLocalFile(const std::string& path, const std::string& bytes)
{
    // Never through a link someone left at the name.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return close(fd) == 0;
}

// Places one helper file of the package in the work folder.
bool PlaceFile(CInstaller& installer, CCurlManager& session, const CNamedDocument& file,
               const char* logPrefix)
{
    const wxString name = FromAnsi(file.name);
    const wxString path = installer.GetWorkFolderPath(false) + "/" + name;
    // The log line comes before the name check, so a refusal follows the "Uploading ..." line that
    // names the file. A remote folder gets a "/" when it lacks one.
    if (installer.IsRemote()) {
        const CAccountRecord& account = GetAccountRecord();
        wxString folder = account.remoteFolder;
        if (!folder.empty() && !folder.EndsWith("/"))
            folder += "/";
        installer.Log(logPrefix + account.host + "/" + folder + path + "\n");
    } else {
        installer.Log(logPrefix + installer.GetLocalFolder() + "/" + path + "\n");
    }
    // The name comes from the package: a file of the work folder, nothing
    // beside or above it.
    if (!IsPlainName(file.name)) {
        installer.Log("Refused helper file name " + name + "\n");
        installer.Log("Failed!\n");
        return false;
    }
    bool placed;
    if (installer.IsRemote()) {
        // The relative path is escaped piece by piece and appended to the folder URL from
        // GetFolderUrl.
        const wxString url = CCurlManager::GetFolderUrl(true) + EscapeUrlPath(path);
        placed =
            session.UploadBuffer(url, file.content, static_cast<int>(file.content.size()), true, true) == 0;
    } else {
        placed = WriteLocalFile(ToAnsi(installer.GetLocalFolder() + "/" + path), file.content);
    }
    if (!placed) {
        installer.Log("Failed!\n");
        return false;
    }
    // Only a placed file is recorded, by its path relative to the local or account folder.
    installer.AddCreatedFile(path, true);
    return true;
}

// Runs the sub-steps over one session and writes the answers into m_caps, a copy of the
// installer's capabilities. Fields that no step sets, such as permissionsCanBeSet, keep their
// earlier values.
class CCapabilityTest
{
  public:
    // Fields are built in declaration order, so m_installer exists before m_target and m_caps read
    // from it. Reordering the field declarations would break that.
    explicit CCapabilityTest(CTaskContext& context)
        : m_context(context), m_installer(context.GetInstaller()), m_target(m_installer),
          m_caps(m_installer.GetServerCapabilities()), m_session(true)
    {
    }

    bool Run();

  private:
    void Step(int step);
    bool Stopped() { return !m_context.ShouldContinue(); }
    // A command of the configuration script; a failed request is logged with
    // its tag and answers an empty reply.
    wxString Ask(const char* command, const char* tag);
    bool AskFlag(int step, const char* command, const char* tag);
    void LogValue(int step, int value);
    void LogText(int step, const wxString& text);
    bool TestVersionFiles();
    bool TestSystem();
    void TestPermissions();
    void TestMachine();

    CTaskContext& m_context;
    CInstaller& m_installer;
    const CTarget m_target;
    CServerCapabilities m_caps;
    CCurlManager m_session;
    wxString m_scriptUrl;
};

void CCapabilityTest::Step(int step)
{
    CInstallerListener* listener = m_installer.GetListener();
    if (listener)
        listener->OnStepStart(step);
}

// m_scriptUrl is set in TestVersionFiles, so this log line names the configuration script for
// every later command. The tag carries the command's name and the newline.
wxString CCapabilityTest::Ask(const char* command, const char* tag)
{
    wxString reply;
    if (SendHelperRequest(m_installer, m_session, ScriptCommandUrl(m_target, command), reply) != 0) {
        m_installer.Log("Error testing server caps - " + MaskUrlPassword(m_scriptUrl) + tag);
        reply.clear();
    }
    return reply;
}

// An empty reply from a failed request counts as false.
bool CCapabilityTest::AskFlag(int step, const char* command, const char* tag)
{
    Step(step);
    const bool value = ReplyIsTrue(Ask(command, tag));
    LogValue(step, value ? 1 : 0);
    return value;
}

void CCapabilityTest::LogValue(int step, int value)
{
    m_installer.Log(wxString::Format("Server caps id %i : %i\n", step, value));
}

void CCapabilityTest::LogText(int step, const wxString& text)
{
    m_installer.Log(wxString::Format("Server caps id %i : %s\n", step, text));
}

bool CCapabilityTest::TestVersionFiles()
{
    const CPackageDescriptor& descriptor = m_installer.GetDescriptor();
    const wxString name1 = FromAnsi(descriptor.GetEncodedTestFile().name);
    const wxString name2 = FromAnsi(descriptor.GetEncodedTestFile2().name);

    Step(CAPS_URLS);
    m_scriptUrl = m_target.GetConfigTestUrl();
    m_installer.Log("Encoded PHP script URL : " + VersionDisplayUrl(m_target, name1) + "\n");
    m_installer.Log("Config script URL: " + MaskUrlPassword(m_scriptUrl) + "\n");

    Step(CAPS_VERSION);
    m_session.CloseHandle();
    wxString reply1;
    wxString reply2;
    // Both files are asked. The step fails only when both requests fail, and a stop between them
    // returns false before the second request.
    const int result1 = SendHelperRequest(m_installer, m_session, VersionUrl(m_target, name1), reply1);
    if (Stopped())
        return false;
    const int result2 = SendHelperRequest(m_installer, m_session, VersionUrl(m_target, name2), reply2);
    if (result1 != 0 && result2 != 0) {
        m_installer.Log("Error testing server caps - " + VersionDisplayUrl(m_target, name1) + "\n");
        return false;
    }
    int major = 0;
    int minor = 0;
    // reply1 is tried first. A failed request leaves its reply empty, which does not parse, so
    // reply2 is used instead: reply1 "" with reply2 "4.0" gives version 4.0.
    wxString winner = reply1;
    bool present = ReadVersionReply(reply1, major, minor);
    if (!present) {
        winner = reply2;
        present = ReadVersionReply(reply2, major, minor);
    }
    // Absent loaders are a result, not a failure: the test goes on and loadersPresent keeps its
    // copied value.
    if (!present) {
        m_installer.Log("Loaders not present: response: \n\n" + reply1 + "\n\n");
        return true;
    }
    m_caps.loadersPresent = true;
    m_caps.loaderVersion[0] = major;
    m_caps.loaderVersion[1] = minor;
    m_installer.Log("Loaders present - version " + winner + "\n");
    return true;
}

bool CCapabilityTest::TestSystem()
{
    Step(CAPS_UNAME);
    wxString reply;
    const wxString url = ScriptCommandUrl(m_target, "e");
    if (SendHelperRequest(m_installer, m_session, url, reply) != 0) {
        m_installer.Log("Error testing server caps - " + MaskUrlPassword(m_scriptUrl) + "\n");
        return false;
    }
    // Besides a failed request, the web server's missing-page reply also ends the whole test,
    // since every later command goes to the same configuration script.
    if (IsScriptMissingReply(reply)) {
        m_installer.Log("PHP setup script not found on the remote server.\n" + MaskUrlPassword(url) + "\n");
        return false;
    }
    // The description is kept to 1023 bytes and is what TestMachine splits, so TestSystem has to
    // run before it.
    m_caps.systemDescription = Cut(ToAnsi(reply), 1023);
    return true;
}

void CCapabilityTest::TestPermissions()
{
    Step(CAPS_TESTMODE);
    const wxString reply = Ask("testmode", " testmode\n");
    int fileBits = 0;
    int folderBits = 0;
    // A failed request, an unreadable reply or a zero value clears filePermission.
    if (reply.empty() || !ReadTestModeReply(reply, fileBits, folderBits) || fileBits == 0 ||
        folderBits == 0) {
        m_caps.filePermission.clear();
    } else {
        char file[8];
        char folder[8];
        // Only the low nine permission bits are kept, printed as three octal digits: "33188:16877"
        // gives "644" and "755". The same strings become the server defaults.
        snprintf(file, sizeof(file), "%03o", static_cast<unsigned>(fileBits & 511));
        snprintf(folder, sizeof(folder), "%03o", static_cast<unsigned>(folderBits & 511));
        m_caps.filePermission = file;
        m_caps.folderPermission = folder;
        CServerDefaultPermissions& defaults = GetServerDefaultPermissions();
        defaults.file = file;
        defaults.folder = folder;
    }
    m_installer.Log("Uploaded file permission: " + FromAnsi(m_caps.filePermission) + "\n");
    m_installer.Log("Uploaded folder permission: " + FromAnsi(m_caps.folderPermission) + "\n");
}

void CCapabilityTest::TestMachine()
{
    Step(CAPS_UNAME_M);
    const wxString machineReply = Ask("e-m", " uname-m\n");
    const std::string& description = m_caps.systemDescription;
    // The first word of the description, cut to 9 bytes, is the operating system. A description
    // without a space is used whole.
    m_caps.operatingSystem = Cut(description.substr(0, description.find(' ')), 9);
    // A description starting with "Win" takes the machine from the e-m reply. Otherwise the
    // machine is the last word of the description cut to 4 bytes: "Linux web1 5.15.0 #1 SMP
    // x86_64" gives "Linux" and "x86_".
    if (description.compare(0, 3, "Win") == 0) {
        m_caps.machine = Cut(ToAnsi(machineReply), 9);
    } else {
        const size_t space = description.rfind(' ');
        const std::string last = space == std::string::npos ? description : description.substr(space + 1);
        m_caps.machine = Cut(last, 4);
    }
    m_installer.Log("Server UNAME : " + FromAnsi(description) + "\n");
    m_installer.Log("Server UNAME -m : " + machineReply + "\n");
}

bool CCapabilityTest::Run()
{
    Step(CAPS_UPLOAD_VERSION_FILES);
    if (!UploadVersionFiles(m_installer, m_session))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Step(CAPS_UPLOAD_CONFIG_SCRIPT);
    if (!UploadConfigScript(m_installer, m_session))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A stop, or a failed version or system step, ends Run with false. Later steps only record an
    // empty or false answer and go on.
    if (Stopped() || !TestVersionFiles() || Stopped() || !TestSystem() || Stopped())
        return false;

    TestPermissions();
    TestMachine();

    Step(CAPS_EXTENSIONS_DIR);
    const wxString extensionsDir = Ask("extensions-dir", " ext dir\n");
    m_caps.extensionsFolder = Cut(ToAnsi(extensionsDir), 255);
    m_installer.Log(wxString::Format("PHP extensions folder: %s\n", FromAnsi(m_caps.extensionsFolder)));
    if (Stopped())
        return false;

    m_caps.canWrite = AskFlag(CAPS_CAN_WRITE, "can-write", " canwrite\n");
    // The configuration script tests appending on a file of its own, so the
    // ping script is not made world-writable for it.
    m_caps.canAppend = m_caps.permissionsCanBeSet && AskFlag(CAPS_CAN_APPEND, "can-append", " can append\n");

    Step(CAPS_BAD_EXTENSIONS);
    const wxString bad = Ask("get-bad-extensions", " bad extensions\n");
    m_caps.badExtensionDbg = bad.Find("dbg") != wxNOT_FOUND;
    m_caps.badExtensionIxed = bad.Find("ixed") != wxNOT_FOUND;
    LogText(CAPS_BAD_EXTENSIONS, bad);

    Step(CAPS_SERVER_SOFTWARE);
    const wxString software = Ask("server-software", " server soft\n");
    // Apache is looked for first, so a reply naming both servers is recorded as Apache.
    if (software.Find("Apache") != wxNOT_FOUND)
        m_caps.serverSoftware = "Apache";
    else if (software.Find("IIS") != wxNOT_FOUND)
        m_caps.serverSoftware = "IIS";
    else
        m_caps.serverSoftware = "Unknown";
    LogText(CAPS_SERVER_SOFTWARE, FromAnsi(m_caps.serverSoftware));
    if (Stopped())
        return false;

    // Asked only when the version files answered; otherwise loadersLoaded keeps its copied value.
    if (m_caps.loadersPresent)
        m_caps.loadersLoaded = AskFlag(CAPS_LOADERS_LOADED, "loaders-loaded", " loaders loaded\n");
    m_caps.threadSafe = AskFlag(CAPS_THREAD_SAFE, "thread-safe", " ts\n");
    m_caps.cgi = AskFlag(CAPS_CGI, "cgi", " CGI\n");
    m_caps.debug = AskFlag(CAPS_DEBUG, "debug", " debug\n");
    m_caps.dl = AskFlag(CAPS_DL, "test-dl", " dl\n");
    m_caps.safeMode = AskFlag(CAPS_SAFE_MODE, "safe-mode", " safemode\n");
    if (Stopped())
        return false;
    m_caps.extensionsFolderExists =
        AskFlag(CAPS_EXTENSIONS_DIR_EXISTS, "extension-dir-exists", " extdir exists\n");
    m_caps.urlOpen = AskFlag(CAPS_URL_OPEN, "test-url-open", " url open\n");

    Step(CAPS_GZIP);
    const wxString gzip = Ask("test-gzip", " gzip\n");
    // A reply over 10 characters is logged as an error text and still goes through ReplyIsTrue,
    // which a long text such as an error page does not pass.
    if (gzip.length() > 10)
        m_installer.Log("Error testing GZip support : response: \n\n" + gzip + "\n\n");
    m_caps.gzip = ReplyIsTrue(gzip);
    LogValue(CAPS_GZIP, m_caps.gzip ? 1 : 0);
    if (Stopped())
        return false;

    Step(CAPS_UNZIP);
    // Only the token "UNZIP SUPPORTED" somewhere in the reply sets unzip; the empty reply of a
    // failed request leaves it false.
    m_caps.unzip = Ask("test-unzip", " unzip\n").Find("UNZIP SUPPORTED") != wxNOT_FOUND;
    LogValue(CAPS_UNZIP, m_caps.unzip ? 1 : 0);

    Step(CAPS_PHP_VERSION);
    const wxString php = Ask("php-version", " PHP version\n");
    m_installer.Log("Version of PHP installed on server : " + php + "\n");
    m_caps.phpVersionText = Cut(ToAnsi(php), 255);
    // As far as the reply goes: "8.2" still gives major and minor.
    int version[3] = {0, 0, 0};
    // The return value is ignored, so a reply with no leading number gives 0.0.0.
    ReadPhpVersionReply(php, version[0], version[1], version[2]);
    for (int i = 0; i < 3; ++i)
        m_caps.phpVersion[i] = version[i];
    if (Stopped())
        return false;

    // This is the only place the installer's record is replaced, so a stopped or failed run leaves
    // the previous capabilities in place.
    m_installer.GetServerCapabilities() = m_caps;
    return true;
}

} // namespace

bool UploadVersionFiles(CInstaller& installer, CCurlManager& session)
{
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    // && stops at the first failure, so the second file is not placed when the first is not.
    return PlaceFile(installer, session, descriptor.GetEncodedTestFile(),
                     "Uploading encoded version file ") &&
           PlaceFile(installer, session, descriptor.GetEncodedTestFile2(),
                     "Uploading encoded version 2 file ");
}

bool UploadConfigScript(CInstaller& installer, CCurlManager& session)
{
    return PlaceFile(installer, session, installer.GetDescriptor().GetConfigTestFile(),
                     "Uploading config test file to ");
}

bool TestServerCapabilities(CTaskContext& context)
{
    CCapabilityTest test(context);
    return test.Run();
}
