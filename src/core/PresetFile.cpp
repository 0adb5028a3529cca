#include "core/PresetFile.h"

#include "platform/Encoding.h"
#include "state/AccountRecord.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{

const char kWhiteSpace[] = " \t\r\n\v\f";
const size_t kLongestLine = 1023;

std::string Strip(const std::string& text)
{
    size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// One line of at most kLongestLine characters; the rest of a longer line is
// dropped rather than read as a line of its own.
bool ReadLine(FILE* file, std::string& line)
{
    char buffer[kLongestLine + 1];
    if (!fgets(buffer, sizeof(buffer), file))
        return false;
    line.assign(buffer);
    if (!line.empty() && line.back() != '\n' && !feof(file)) {
        int c;
        do {
            c = fgetc(file);
        } while (c != EOF && c != '\n');
    }
    return true;
}

void ApplyLine(const std::string& line, CPresetValues& values)
{
    size_t space = line.find(' ');
    if (space == std::string::npos)
        return;
    std::string key = line.substr(0, space);
    std::string value = Strip(line.substr(space + 1));
    CAccountRecord& account = GetAccountRecord();
    if (key == "ftp-host") {
        account.host = FromAnsi(value);
    } else if (key == "ftp-user") {
        account.userName = FromAnsi(value);
    } else if (key == "ftp-dir") {
        account.remoteFolder = FromAnsi(value);
    } else if (key == "http-url") {
        values.hasWebAddress = true;
        values.webAddress = value;
    } else if (key == "local-dir") {
        values.hasLocalFolder = true;
        values.localFolder = value;
    }
}

} // namespace

CPresetValues ReadPresetFile(const std::string& path)
{
    CPresetValues values;
    FILE* file = fopen(path.c_str(), "r");
    if (!file)
        return values;
    std::string line;
    while (ReadLine(file, line))
        ApplyLine(line, values);
    GetAccountRecord().password.clear();
    fclose(file);
    // The preset may come from a shared place; it must not outlive the run.
    unlink(path.c_str());
    return values;
}
