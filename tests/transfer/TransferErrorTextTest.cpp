// The user-facing texts of transfer failures and the retry rule.
#include "TransferTestSupport.h"

#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "transfer/RetryPolicy.h"
#include "transfer/TransferErrorText.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace
{

// Checks TransferErrorText against a table of libcurl result codes, and RemoteErrorTextFor against
// pairs of protocol and server reply. Every expectation streams its input, so a failing row names
// itself in the output.
TEST(TransferErrorTexts, OneTable)
{
    // One row per libcurl result code. The first ten rows have texts of their own. The last two
    // expect the library's own wording, so any code without an entry must fall through to
    // libcurl's text unchanged.
    struct Case {
        int result;
        const char* text;
    } cases[] = {
        {6, "Unable to resolve host."},
        {7, "Unable to connect to the remote server."},
        {9, "Access denied. Check login information & folder permissions"},
        {10, "The password is incorrect."},
        {12, "Unknown username."},
        {28, "Connection timed out."},
        {56, "A data transfer error occurred. Perhaps a firewall is blocking the connection?"},
        {64, "The FTP server does not offer encryption (TLS), which this installation requires. The login "
             "was not sent."},
        {67, "Access denied. Check the username and password."},
        {79, "An unknown SSH error has occurred.\nPlease check SSH logs on the remote server."},
        // Anything else is libcurl's own text.
        {25, "Upload failed (at start/before it took off)"},
        {21, "Quote command returned error"},
    };
    // Each expected C string becomes a wxString through FromUTF8 before the comparison. The
    // streamed result code labels the row that failed.
    for (const Case& c : cases)
        EXPECT_EQ(TransferErrorText(c.result), wxString::FromUTF8(c.text)) << c.result;

    // Rows pair a protocol with a server reply code. FTP rows use three-digit replies and SFTP
    // rows use small status numbers. A code without its own text gives a generic text that ends
    // with the code: SFTP 8 must yield "A generic error has occurred.\nSFTP Code: 8". A local
    // account gets the unknown-error text even for 550, which has an FTP text.
    struct RemoteCase {
        int protocol;
        long response;
        const char* text;
    } remote[] = {
        {PROTOCOL_FTP, 452, "Insufficient storage space or file is busy/unwriteable"},
        {PROTOCOL_FTP, 550, "Action not taken. The directory already exists or file is unavailable"},
        {PROTOCOL_FTP, 552, "Storage allocation on remote server has been reached"},
        {PROTOCOL_FTP, 553,
         "File is not writeable. Attempted to write to a remote file without the needed "
         "privileges. Please check permissions"},
        {PROTOCOL_FTP, 421, "A generic error has occurred.\nFTP Code: 421"},
        {PROTOCOL_SFTP, 2, "File does not exist"},
        {PROTOCOL_SFTP, 3, "Insufficient permissions"},
        {PROTOCOL_SFTP, 4, "Generic failure"},
        {PROTOCOL_SFTP, 5, "Bad message. Possible SFTP incompatibility detected"},
        {PROTOCOL_SFTP, 6, "No connection to remote server exists"},
        {PROTOCOL_SFTP, 7, "Connection to remote server was lost"},
        {PROTOCOL_SFTP, 10, "Path invalid or does not exist"},
        {PROTOCOL_SFTP, 11, "File already exists"},
        {PROTOCOL_SFTP, 12, "File has read only permissions"},
        {PROTOCOL_SFTP, 14, "Insufficient space"},
        {PROTOCOL_SFTP, 15, "Storage quota reached"},
        {PROTOCOL_SFTP, 17, "File locked by other process"},
        {PROTOCOL_SFTP, 18, "Directory is not empty"},
        {PROTOCOL_SFTP, 19, "Specified location is not a directory"},
        {PROTOCOL_SFTP, 20, "Filename is not valid"},
        {PROTOCOL_SFTP, 22, "Failed to delete file"},
        {PROTOCOL_SFTP, 0, "A generic error has occurred.\nSFTP Code: 0"},
        {PROTOCOL_SFTP, 8, "A generic error has occurred.\nSFTP Code: 8"},
        {PROTOCOL_SFTP, 21, "A generic error has occurred.\nSFTP Code: 21"},
        {PROTOCOL_LOCAL, 550, "An unknown error has occurred"},
    };
    // A failure prints "protocol/response", for example "2/550", to name the row.
    for (const RemoteCase& c : remote)
        EXPECT_EQ(RemoteErrorTextFor(c.protocol, c.response), wxString::FromUTF8(c.text))
            << c.protocol << "/" << c.response;
}

// The session is built before the shared account record is set to local, yet it must give the
// local fallback text.
TEST(TransferErrorTexts, SessionUsesTheAccountProtocol)
{
    CCurlManager session;
    // This is set after the session exists, so the expectation holds only if RemoteErrorText reads
    // the record when it is called.
    GetAccountRecord().protocol = PROTOCOL_LOCAL;
    EXPECT_EQ(session.RemoteErrorText(), "An unknown error has occurred");
}

// IsFinalTransferResult decides from the result code and the server reply together. The same
// upload failure is final with reply 550 or 553 but not with 451 or 452. A retrieve failure is
// final with 550 but not with 450.
TEST(RetryPolicy, FinalResults)
{
    struct Case {
        int result;
        long response;
        bool final;
    } cases[] = {
        {CURLE_OK, 226, true},
        {CURLE_COULDNT_RESOLVE_HOST, 0, true},
        {CURLE_COULDNT_CONNECT, 0, true},
        {CURLE_REMOTE_ACCESS_DENIED, 550, true},
        {10, 0, true},
        {CURLE_QUOTE_ERROR, 550, true},
        {CURLE_ABORTED_BY_CALLBACK, 0, true},
        {CURLE_UPLOAD_FAILED, 553, true},
        {CURLE_UPLOAD_FAILED, 550, true},
        {CURLE_UPLOAD_FAILED, 451, false},
        {CURLE_UPLOAD_FAILED, 452, false},
        {CURLE_FTP_COULDNT_RETR_FILE, 550, true},
        {CURLE_FTP_COULDNT_RETR_FILE, 450, false},
        {CURLE_OPERATION_TIMEDOUT, 421, false},
        {CURLE_LOGIN_DENIED, 530, false},
        {CURLE_SEND_ERROR, 0, false},
    };
    // Each failing pair prints "result/response".
    for (const Case& c : cases)
        EXPECT_EQ(IsFinalTransferResult(c.result, c.response), c.final) << c.result << "/" << c.response;
}

// A session built with false must refuse Fetch and UploadBuffer with CURLE_BAD_FUNCTION_ARGUMENT.
TEST(SessionWithoutHandle, PersistentOperationsFailWithBadArgument)
{
    CCurlManager session(false);
    wxString out;
    EXPECT_EQ(session.Fetch("ftp://127.0.0.1:1/", out, -1, true, -1), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(session.UploadBuffer("ftp://127.0.0.1:1/x", "data", 4, false, true, -1),
              CURLE_BAD_FUNCTION_ARGUMENT);
}

// A file name with a line break and a mode with a semicolon must both be refused with the
// bad-argument code, not sent to the server.
TEST(SessionWithoutHandle, CommandsWithLineBreaksAreNeverSent)
{
    // The protocol is set before the session is built.
    GetAccountRecord().protocol = PROTOCOL_FTP;
    CCurlManager session(true);
    // Nothing listens on port 1: a command that went out would fail with 7.
    EXPECT_EQ(session.DeleteFile("ftp://127.0.0.1:1/", "a\r\nDELE b", true, -1), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(session.ChangePermissions("ftp://127.0.0.1:1/", "a", "755; rm", true, -1),
              CURLE_BAD_FUNCTION_ARGUMENT);
    // This checks only the text left by the last call, ChangePermissions, and it must contain
    // "Refused".
    EXPECT_NE(session.GetLastErrorText().Find("Refused"), wxNOT_FOUND);
}

} // namespace
