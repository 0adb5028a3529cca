#pragma once
// The server capability test (task 6, second half) and the placing of its
// files in the work folder. TestServerCapabilities itself is declared in
// Tasks.h.
class CInstaller;
class CCurlManager;

// The two encoded version files and the configuration script, uploaded over
// the session (remote) or written into the local folder's work folder
// (local), each recorded as a created helper file. False on the first
// failure, with "Failed!\n" in the log.
bool UploadVersionFiles(CInstaller& installer, CCurlManager& session);
bool UploadConfigScript(CInstaller& installer, CCurlManager& session);

// Sub-steps of the capability test (the listener's OnStepStart).
enum ECapabilityStep {
    CAPS_UPLOAD_VERSION_FILES = 16,
    CAPS_UPLOAD_CONFIG_SCRIPT = 17,
    CAPS_URLS = 18,
    CAPS_VERSION = 19,
    CAPS_UNAME = 20,
    CAPS_UNAME_M = 21,
    CAPS_EXTENSIONS_DIR = 22,
    CAPS_CAN_WRITE = 23,
    CAPS_CAN_APPEND = 24,
    CAPS_SERVER_SOFTWARE = 25,
    CAPS_LOADERS_LOADED = 32,
    CAPS_THREAD_SAFE = 33,
    CAPS_CGI = 34,
    CAPS_DEBUG = 35,
    CAPS_SAFE_MODE = 36,
    CAPS_GZIP = 37,
    CAPS_UNZIP = 38,
    CAPS_PHP_VERSION = 39,
    CAPS_BAD_EXTENSIONS = 40,
    CAPS_DL = 41,
    CAPS_TESTMODE = 48,
    CAPS_EXTENSIONS_DIR_EXISTS = 49,
    CAPS_URL_OPEN = 50,
};
