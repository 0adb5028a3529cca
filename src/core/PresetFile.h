#pragma once
// The preset file the stub may hand over: lines "key value" that fill in the
// account and addresses before the wizard starts.
#include <string>

struct CPresetValues {
    bool hasWebAddress = false;
    std::string webAddress; // "http-url"
    bool hasLocalFolder = false;
    std::string localFolder; // "local-dir"
};

// Reads the file, puts "ftp-host", "ftp-user" and "ftp-dir" into the account
// record, answers the other known keys, empties the account's password and
// deletes the file. A file that cannot be opened changes nothing.
CPresetValues ReadPresetFile(const std::string& path);
