#pragma once
// What the account and capability tests found out about the server. One
// record per installer; the upload, permission and loader steps read copies.
#include <string>

struct CServerCapabilities {
    bool folderCreationWorks = false;
    bool uploadWorks = false;
    bool folderRemovalWorks = false;
    bool fileRemovalWorks = false;
    bool uploadsMayOverwrite = false;
    bool quotePaths = false;
    bool permissionTestDone = false;
    bool threadSafe = false;
    bool cgi = false;
    bool debug = false;
    bool safeMode = false;
    bool loadersPresent = false;
    bool loadersLoaded = false;
    bool gzip = false;
    bool unzip = false;
    bool dl = false;
    bool extensionsFolderExists = false;
    bool urlOpen = false;
    bool canWrite = false;
    bool canAppend = false;
    bool permissionsCanBeSet = false;
    bool badExtensionDbg = false;
    bool badExtensionIxed = false;
    // Texts are cut to the sizes the server helpers are known to answer in
    // (server software 99, operating system 9, machine 9, description 1023,
    // PHP version 255, extensions folder 255, permissions 3 characters).
    std::string serverSoftware;
    std::string operatingSystem;
    std::string machine;
    std::string systemDescription;
    std::string phpVersionText;
    std::string extensionsFolder;
    std::string filePermission = "644";
    std::string folderPermission = "755";
    int loaderVersion[2] = {0, 0};
    int phpVersion[3] = {0, 0, 0};
};

// The permissions the server gives newly uploaded files and folders, as the
// capability test's "testmode" reply showed them; empty until it did.
struct CServerDefaultPermissions {
    std::string file;
    std::string folder;
};

CServerDefaultPermissions& GetServerDefaultPermissions();
