#pragma once
// The settings of one unattended installation: from the command line, from a
// preset file, or both (the command line wins). A password is never taken
// from either: it comes from the environment or from the terminal.
#include <string>
#include <utility>
#include <vector>

enum class ETarget { NONE, LOCAL, FTP, SFTP };
// How a question is answered: always yes, always no, or asked on the
// terminal (no when there is none).
enum class EAnswer { YES, NO, ASK };
enum class EProgressStyle { AUTO, BAR, LINES, NONE };

struct CInstallOptions {
    std::string installer; // the installation executable
    ETarget target = ETarget::NONE;
    std::string host;
    int port = 0; // 0: the protocol's default
    std::string user;
    // --password-fd N: the account's password is read from this open file
    // descriptor (up to the first line end), which is closed then; -1: from
    // TESSALY_PASSWORD or the terminal.
    int passwordFd = -1;
    // Remote: relative to the account's home; local: an absolute folder.
    std::string folder;
    bool packageFolderGiven = false;
    std::string packageFolder;
    std::string webAddress; // empty: the one the search finds
    bool noWebServer = false;
    std::string webUser; // its password: TESSALY_WEB_PASSWORD
    EAnswer overwrite = EAnswer::ASK;
    EAnswer trustCertificate = EAnswer::ASK;
    EAnswer trustHostKey = EAnswer::ASK;
    // Trust exactly this host key ("SHA256:..."), whatever trustHostKey says.
    std::string hostKeyFingerprint;
    EAnswer downloadLoaderAnyway = EAnswer::NO;
    // An earlier installation into the same folder did not finish:
    // "continue" it, "rollback" (undo it and end), or empty: ask on the
    // terminal, and without one stop before anything is changed.
    std::string earlierRun;
    int retries = 2;
    int connections = 0; // 0: the installer's default
    bool activeMode = false;
    // FTP: refuse a server that offers no TLS instead of logging in unencrypted.
    bool requireTls = false;
    // SFTP: each connection may send runs of small files on a channel of its
    // own without waiting on each answer; false sends every file through the
    // transfer session, for a server that misbehaves on that channel.
    bool sftpPipeline = true;
    // FTP: log in unencrypted to a server seen for the first time without
    // TLS (remembered for it); without it such a server is refused before
    // the login. Never to one that offered TLS before.
    bool allowPlainFtp = false;
    bool sendErrorReport = false;
    std::string reportEmail;
    EProgressStyle progress = EProgressStyle::AUTO;
    // --config NAME=FILE: after the installation, the configuration file
    // NAME gets the content of the local FILE (in the order given).
    std::vector<std::pair<std::string, std::string>> configFiles;
    bool showHelp = false;
    bool showVersion = false;
};

// Reads argv (without the program name). False with a message on a wrong
// command line; a preset file named with --preset is read in between, so
// that later options override it.
bool ParseInstallOptions(const std::vector<std::string>& args, CInstallOptions& options, std::string& error);
// Reads "key = value" lines (keys as the long options without "--", "#"
// comments, blank lines) into options. False with a message naming the line.
bool ReadInstallPreset(const std::string& path, CInstallOptions& options, std::string& error);
// Whether the options describe an installation that can start.
bool CheckInstallOptions(const CInstallOptions& options, std::string& error);

extern const char kInstallUsage[];
