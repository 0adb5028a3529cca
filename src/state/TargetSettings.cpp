// The target's side of the saved installations: its group name and the
// values it writes and reads back.
#include "state/Target.h"

#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "state/Md4Variant.h"

#include <wx/confbase.h>

namespace
{

const int kMissingMode = 21;
const int kDefaultFtpPort = 21;
const int kDefaultSftpPort = 22;

wxString ReadText(wxConfigBase& config, const wxString& name)
{
    wxString value;
    config.Read(name, &value, wxString());
    return value;
}

int ReadInteger(wxConfigBase& config, const wxString& name, int fallback)
{
    long value = fallback;
    config.Read(name, &value, static_cast<long>(fallback));
    return static_cast<int>(value);
}

} // namespace

wxString CTarget::GetKey() const
{
    // The scheme is "ftp://" for SFTP targets too, so that a key does not
    // change with the protocol.
    wxString identifier;
    if (m_remote)
        identifier = "ftp://" + m_userName + "@" + m_host + "/" + m_remoteFolder + "/" + m_packageFolderName;
    else
        identifier = m_localFolder + "/" + m_packageFolderName;

    // Every byte of the code-page form counts, so that characters taking
    // several bytes cannot push the end of the identifier out of the digest.
    std::string bytes = ToAnsi(identifier);
    return wxString::FromAscii(Md4Hex(bytes.data(), bytes.size(), MD4_WORDS_BIG_ENDIAN).c_str());
}

bool CTarget::WriteValues(wxConfigBase& config) const
{
    const CAccountRecord& account = GetAccountRecord();
    config.Write("mode", static_cast<long>(account.protocol));
    config.Write("ftp_host", m_host);
    config.Write("ftp_dir", m_remoteFolder);
    config.Write("ftp_user", m_userName);
    config.Write("ftp_port", static_cast<long>(m_port));
    config.Write("sftp_host", account.host);
    config.Write("sftp_dir", account.remoteFolder);
    config.Write("sftp_user", account.userName);
    config.Write("sftp_port", static_cast<long>(account.port));
    config.Write("package_folder_name", m_packageFolderName);
    config.Write("http_url", m_webServer ? m_webAddress : wxString());
    config.Write("local_dir", m_localFolder);
    config.Write("install_type", m_remote ? "remote" : "local");
    return true;
}

bool CTarget::ReadValues(wxConfigBase& config)
{
    // Without "mode" the SFTP names are read.
    int mode = ReadInteger(config, "mode", kMissingMode);
    if (mode == PROTOCOL_FTP) {
        m_host = ReadText(config, "ftp_host");
        m_userName = ReadText(config, "ftp_user");
        m_port = ReadInteger(config, "ftp_port", kDefaultFtpPort);
        m_remoteFolder = ReadText(config, "ftp_dir");
    } else {
        m_host = ReadText(config, "sftp_host");
        m_userName = ReadText(config, "sftp_user");
        m_port = ReadInteger(config, "sftp_port", kDefaultSftpPort);
        m_remoteFolder = ReadText(config, "sftp_dir");
    }
    m_webAddress = ReadText(config, "http_url");
    m_localFolder = ReadText(config, "local_dir");
    m_packageFolderName = ReadText(config, "package_folder_name");
    m_remote = ReadText(config, "install_type") == "remote";
    m_webServer = !m_webAddress.empty();
    return true;
}
