/*
 * Turns the command line and preset files into a CInstallOptions and checks that it can start an
 * installation. ParseInstallOptions walks the arguments, splits "--key=value" or takes the next
 * argument as the value, and hands each pair to ApplyOption, the one place where every option is
 * validated and stored. ReadInstallPreset feeds its "key = value" lines through the same function,
 * so both sources follow the same rules. Options are applied in order, so a later one, including
 * one after a --preset, overwrites an earlier one, while each --config adds an entry.
 * CheckInstallOptions runs on the finished set.
 */
#include "InstallOptions.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>

// Each long option listed here is accepted by ApplyOption, except --preset, which only
// ParseInstallOptions reads.
const char kInstallUsage[] =
    "Usage: tessaly-install [OPTIONS] INSTALLER\n"
    "\n"
    "Installs the application packed in the installation executable INSTALLER\n"
    "without a window: the same checks, upload, loaders, post-install script and\n"
    "clean-up as the wizard, with the answers given here.\n"
    "\n"
    "Target:\n"
    "  --target local|ftp|sftp     where the application goes\n"
    "  --host HOST --port N        the FTP/SFTP server (port: 21 or 22 by default)\n"
    "  --user NAME                 the account; the password comes from the\n"
    "                              environment variable TESSALY_PASSWORD or,\n"
    "                              when that is not set, from the terminal\n"
    "  --password-fd N             read the account's password from the open file\n"
    "                              descriptor N (up to the first line end)\n"
    "  --folder PATH               remote: the upload folder below the account's\n"
    "                              home (e.g. public_html); local: an absolute folder\n"
    "  --package-folder NAME       the folder the installation creates there\n"
    "                              (default: the package's; empty: none)\n"
    "Web server:\n"
    "  --web-address URL           the address at which --folder is served\n"
    "                              (default: the one the account test finds)\n"
    "  --no-web-server             the web server is not running yet: skip the\n"
    "                              steps that need it\n"
    "  --web-user NAME             login the web server asks for; the password\n"
    "                              comes from TESSALY_WEB_PASSWORD\n"
    "Answers:\n"
    "  --overwrite yes|no|ask      install over an installation already in the\n"
    "                              folder: files of the same name are replaced;\n"
    "                              other files stay\n"
    "  --trust-certificate yes|no|ask    a web or FTP server certificate that does\n"
    "                              not verify\n"
    "  --trust-host-key yes|no|ask|SHA256:...  an SFTP host key seen for the first\n"
    "                              time (a fingerprint trusts exactly that key, and\n"
    "                              only it replaces a key trusted before that changed)\n"
    "  --download-loader yes|no    download the loader even when one is installed\n"
    "  --earlier-run continue|rollback   an earlier installation into the same\n"
    "                              folder did not finish: continue it, or undo it\n"
    "                              and end (without a terminal the run stops unless\n"
    "                              this is given)\n"
    "  --retries N                 answer Retry this many times (default 2)\n"
    "  --send-error-report         send the log to the maker when a step fails\n"
    "  --report-email ADDRESS      the contact address in that report\n"
    "Configuration files (listed with their states after the installation):\n"
    "  --config NAME=FILE          give the configuration file NAME (its path in the\n"
    "                              package, or its file name) the content of the\n"
    "                              local FILE and save it to the installation;\n"
    "                              repeatable\n"
    "Other:\n"
    "  --connections N             upload connections (default 5)\n"
    "  --active-mode               FTP active mode from the start\n"
    "  --require-tls               FTP: refuse a server that offers no encryption\n"
    "                              (TLS is always used when the server offers it)\n"
    "  --sftp-pipeline yes|no      SFTP: send runs of small files on each\n"
    "                              connection's own channel without waiting on\n"
    "                              each answer (default yes; no for a server that\n"
    "                              misbehaves on it)\n"
    "  --allow-plain-ftp           FTP: a server seen for the first time that offers\n"
    "                              no encryption gets the login unencrypted (and is\n"
    "                              remembered); without this it is refused before\n"
    "                              the login. One that offered TLS before always\n"
    "                              is refused without it\n"
    "  --preset FILE               read options from FILE (\"key = value\" lines)\n"
    "  --progress auto|bar|lines|none   progress display (auto: a bar on a terminal)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 installed (and configured; with --earlier-run rollback: the\n"
    "earlier installation undone), 1 failed (the message says why;\n"
    "a failed --config leaves the installation in place), 2 wrong command line,\n"
    "130 interrupted (what was created is removed again).\n";

namespace
{

// Exact, case-sensitive match: "Yes" or "YES" is rejected, and answer is left unchanged when false
// is returned.
bool ParseAnswer(const std::string& text, EAnswer& answer)
{
    if (text == "yes") {
        answer = EAnswer::YES;
        return true;
    }
    if (text == "no") {
        answer = EAnswer::NO;
        return true;
    }
    if (text == "ask") {
        answer = EAnswer::ASK;
        return true;
    }
    return false;
}

// Accepts only a whole decimal number within [low, high]: strtol must consume every character and
// set no errno, so "22x", "" and a value beyond long's range fail, while strtol itself allows
// leading blanks and a sign. E.g. ParseNumber("70000", 1, 65535, n) fails on the range check and
// leaves n untouched.
bool ParseNumber(const std::string& text, int low, int high, int& number)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // Cleared first because strtol only sets errno on overflow, so a stale value from an earlier
    // call would otherwise reject a good number.
    errno = 0;
    long value = strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    number = static_cast<int>(value);
    return true;
}

// Options that take no value.
bool IsFlag(const std::string& key)
{
    // These keys never take the next argument in ParseInstallOptions, and in a preset file they
    // may stand alone on a line without '='.
    return key == "no-web-server" || key == "send-error-report" || key == "active-mode" ||
           key == "require-tls" || key == "allow-plain-ftp" || key == "help" || key == "version";
}

// An empty value is the bare flag (--active-mode) and means true; yes/true and no/false come from
// "--key=no" or a preset line such as "active-mode = no". Anything else leaves flag unchanged and
// fails.
bool FlagValue(const std::string& key, const std::string& value, bool& flag, std::string& error)
{
    if (value.empty() || value == "yes" || value == "true") {
        flag = true;
        return true;
    }
    if (value == "no" || value == "false") {
        flag = false;
        return true;
    }
    error = "--" + key + " takes no value (or yes/no in a preset file)";
    return false;
}

// IsKnownOption compares against this exact text to tell an unknown key from a known one that
// rejected its value, so every caller must build it here.
std::string UnknownOptionText(const std::string& key)
{
    return "unknown option --" + key;
}

// One option with its value; the same rules for the command line and presets.
bool ApplyOption(const std::string& key, const std::string& value, CInstallOptions& options,
                 std::string& error)
{
    // Refused before any other check, so a password never lands in options from argv or a preset;
    // IsKnownOption still counts these keys as known, because this error differs from the
    // unknown-option text.
    if (key == "password" || key == "web-password") {
        error = "passwords are never given as options: set TESSALY_PASSWORD (TESSALY_WEB_PASSWORD) or type "
                "it at the prompt";
        return false;
    }
    if (key == "target") {
        if (value == "local")
            options.target = ETarget::LOCAL;
        else if (value == "ftp")
            options.target = ETarget::FTP;
        else if (value == "sftp")
            options.target = ETarget::SFTP;
        else {
            error = "--target must be local, ftp or sftp";
            return false;
        }
        return true;
    }
    if (key == "host") {
        options.host = value;
        return true;
    }
    if (key == "port") {
        if (!ParseNumber(value, 1, 65535, options.port)) {
            error = "--port must be a number from 1 to 65535";
            return false;
        }
        return true;
    }
    if (key == "user") {
        options.user = value;
        return true;
    }
    if (key == "password-fd") {
        // Only the range up to 1 << 20 (1048576) is checked here, not whether the descriptor is
        // open.
        if (!ParseNumber(value, 0, 1 << 20, options.passwordFd)) {
            error = "--password-fd must be the number of an open file descriptor";
            return false;
        }
        return true;
    }
    if (key == "folder") {
        options.folder = value;
        return true;
    }
    if (key == "package-folder") {
        options.packageFolderGiven = true;
        options.packageFolder = value;
        return true;
    }
    if (key == "web-address") {
        options.webAddress = value;
        return true;
    }
    if (key == "web-user") {
        options.webUser = value;
        return true;
    }
    // The three plain yes/no/ask answers share one parser; the reference picks the field, so
    // --overwrite=ask sets options.overwrite to ASK.
    if (key == "overwrite" || key == "trust-certificate" || key == "download-loader") {
        EAnswer& answer = key == "overwrite"           ? options.overwrite
                          : key == "trust-certificate" ? options.trustCertificate
                                                       : options.downloadLoaderAnyway;
        if (!ParseAnswer(value, answer)) {
            error = "--" + key + " must be yes, no or ask";
            return false;
        }
        return true;
    }
    if (key == "earlier-run") {
        if (value != "continue" && value != "rollback") {
            error = "--earlier-run must be continue or rollback";
            return false;
        }
        options.earlierRun = value;
        return true;
    }
    if (key == "trust-host-key") {
        // A value such as "SHA256:abc" stores the fingerprint and forces trustHostKey to NO;
        // "SHA256:" alone (size 7) falls through to ParseAnswer and fails. A later
        // --trust-host-key yes changes trustHostKey but leaves the fingerprint set.
        if (value.compare(0, 7, "SHA256:") == 0 && value.size() > 7) {
            options.hostKeyFingerprint = value;
            options.trustHostKey = EAnswer::NO;
            return true;
        }
        if (!ParseAnswer(value, options.trustHostKey)) {
            error = "--trust-host-key must be yes, no, ask or a SHA256: fingerprint";
            return false;
        }
        return true;
    }
    if (key == "sftp-pipeline") {
        if (value != "yes" && value != "no") {
            error = "--sftp-pipeline must be yes or no";
            return false;
        }
        options.sftpPipeline = value == "yes";
        return true;
    }
    if (key == "retries") {
        if (!ParseNumber(value, 0, 1000, options.retries)) {
            error = "--retries must be a number from 0 to 1000";
            return false;
        }
        return true;
    }
    if (key == "connections") {
        if (!ParseNumber(value, 1, 64, options.connections)) {
            error = "--connections must be a number from 1 to 64";
            return false;
        }
        return true;
    }
    if (key == "config") {
        const size_t equals = value.find('=');
        // Splits at the first '=': "app.ini=/tmp/a=b" gives NAME "app.ini" and FILE "/tmp/a=b". An
        // empty NAME ("=x"), an empty FILE ("x=") or no '=' at all is refused; repeats accumulate
        // in the order given.
        if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
            error = "--config takes NAME=FILE";
            return false;
        }
        options.configFiles.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        return true;
    }
    if (key == "report-email") {
        options.reportEmail = value;
        return true;
    }
    if (key == "progress") {
        if (value == "auto")
            options.progress = EProgressStyle::AUTO;
        else if (value == "bar")
            options.progress = EProgressStyle::BAR;
        else if (value == "lines")
            options.progress = EProgressStyle::LINES;
        else if (value == "none")
            options.progress = EProgressStyle::NONE;
        else {
            error = "--progress must be auto, bar, lines or none";
            return false;
        }
        return true;
    }
    // Flags reach FlagValue here, so on the command line only the text after '=' can turn one off,
    // as in --active-mode=no.
    if (key == "no-web-server")
        return FlagValue(key, value, options.noWebServer, error);
    if (key == "send-error-report")
        return FlagValue(key, value, options.sendErrorReport, error);
    if (key == "active-mode")
        return FlagValue(key, value, options.activeMode, error);
    if (key == "require-tls")
        return FlagValue(key, value, options.requireTls, error);
    if (key == "allow-plain-ftp")
        return FlagValue(key, value, options.allowPlainFtp, error);
    if (key == "help")
        return FlagValue(key, value, options.showHelp, error);
    if (key == "version")
        return FlagValue(key, value, options.showVersion, error);
    error = UnknownOptionText(key);
    return false;
}

// Whether key names an option at all, so that an unknown option is not
// reported as one that lacks its value.
bool IsKnownOption(const std::string& key)
{
    if (key == "preset")
        return true;
    CInstallOptions scratch;
    std::string error;
    // Tries the key with an empty value on a throwaway set: a flag succeeds, an option needing a
    // value fails with its own message, and only an unknown key yields UnknownOptionText. E.g.
    // "port" fails with the port message, so it counts as known, and the caller reports a missing
    // value instead of an unknown option.
    return ApplyOption(key, std::string(), scratch, error) || error != UnknownOptionText(key);
}

std::string Trimmed(const std::string& text)
{
    // Strips spaces, tabs, CR and LF at both ends only; an all-blank line gives an empty string,
    // which the preset reader skips.
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

// Arguments are applied left to right as they come, so "--preset p --port 22" lets 22 win over p's
// port, while "--port 22 --preset p" lets p win.
bool ParseInstallOptions(const std::vector<std::string>& args, CInstallOptions& options, std::string& error)
{
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Everything after "--" is positional, even text that begins with "--".
        if (arg == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        // -h is the only short option; any other argument not starting with "--", such as "-x" or
        // "-", counts as an installer path.
        if (arg == "-h") {
            options.showHelp = true;
            continue;
        }
        if (arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        std::string key = arg.substr(2);
        std::string value;
        bool hasValue = false;
        size_t equals = key.find('=');
        // The value after the first '=' may be empty: "--folder=" sets an empty folder, and
        // "--active-mode=" counts as the bare flag.
        if (equals != std::string::npos) {
            value = key.substr(equals + 1);
            key = key.substr(0, equals);
            hasValue = true;
        }
        // Checked before a value is taken, so "--prot 22" reports the unknown option instead of
        // consuming "22".
        if (!IsKnownOption(key)) {
            error = UnknownOptionText(key);
            return false;
        }
        // A flag never takes the next argument: in "--active-mode yes", "yes" becomes a positional
        // argument.
        if (IsFlag(key)) {
            if (!ApplyOption(key, value, options, error))
                return false;
            continue;
        }
        // Without '=', the next argument is the value whatever it looks like, so "--folder --port"
        // sets folder to "--port".
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                error = "--" + key + " needs a value";
                return false;
            }
            value = args[++i];
        }
        // The preset is applied at this point in the sequence, so options before and after it keep
        // their place in the order.
        if (key == "preset") {
            if (!ReadInstallPreset(value, options, error))
                return false;
            continue;
        }
        if (!ApplyOption(key, value, options, error))
            return false;
    }
    // Help and version need no installer, so the positional count is skipped.
    if (options.showHelp || options.showVersion)
        return true;
    // Exactly one positional argument must remain; none and more than one get separate messages.
    if (positional.size() != 1) {
        error = positional.empty() ? "no installation executable given"
                                   : "more than one installation executable given";
        return false;
    }
    options.installer = positional[0];
    return true;
}

// Key and value are trimmed and the key may keep a leading "--". Only the first '=' splits, so
// "config = app.ini=/tmp/a" gives key "config" and value "app.ini=/tmp/a". The first bad line
// stops reading, with earlier lines already applied; line numbers count blank and comment lines
// too, e.g. "p.conf:4: --port must be a number from 1 to 65535".
bool ReadInstallPreset(const std::string& path, CInstallOptions& options, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the preset file " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string text = Trimmed(line);
        // '#' starts a comment only at the beginning of the trimmed line; anywhere later it
        // belongs to the value.
        if (text.empty() || text[0] == '#')
            continue;
        size_t equals = text.find('=');
        std::string key = Trimmed(text.substr(0, equals));
        std::string value = equals == std::string::npos ? std::string() : Trimmed(text.substr(equals + 1));
        if (key.compare(0, 2, "--") == 0)
            key = key.substr(2);
        std::string why;
        // Every nested preset is refused, which also rules out a file naming itself.
        if (key == "preset")
            why = "a preset file cannot name another";
        else if (equals == std::string::npos && !IsFlag(key))
            why = "expected key = value";
        else if (ApplyOption(key, value, options, why))
            continue;
        error = path + ":" + std::to_string(number) + ": " + why;
        return false;
    }
    return true;
}

// Only presence and form are checked, nothing on disk or the network. A local target returns
// before the host and user checks, so those may stay empty for it; port 0 passes and means the
// protocol's default.
bool CheckInstallOptions(const CInstallOptions& options, std::string& error)
{
    if (options.target == ETarget::NONE) {
        error = "--target local, ftp or sftp is needed";
        return false;
    }
    if (options.target == ETarget::LOCAL) {
        // A leading '/' is the whole absolute-path test: "x" and "./x" fail.
        if (options.folder.empty() || options.folder[0] != '/') {
            error = "a local installation needs --folder with an absolute path";
            return false;
        }
        return true;
    }
    if (options.host.empty()) {
        error = "--host is needed for an FTP or SFTP installation";
        return false;
    }
    if (options.user.empty()) {
        error = "--user is needed for an FTP or SFTP installation";
        return false;
    }
    return true;
}
