// The line parser behind ParseListing. Servers answer a folder listing in one
// of four layouts, told apart by the first character of the line:
//
//   "+"                EPLF: "+facts,...<TAB>name"; fact "/" is a folder,
//                      fact "r" a retrievable file.
//   - b c d l p s      ls -l: permissions, link count (or the word "folder"),
//                      owner, optional group, size, month, day, time or year,
//                      name. The group is detected by looking for the month.
//   other with ";"     MultiNet/VMS: "NAME.EXT;version size DD-MON-YYYY hh:mm",
//                      folders end in ".DIR".
//   digit without ";"  MS-DOS/IIS: "MM-DD-YY hh:mmAM <DIR>|size name".
//
// Columns are padded with spaces only, so a field is a run of non-spaces. The
// name is always the rest of the line, which may hold spaces of its own.
#include "transfer/ListingParser.h"

namespace
{

struct Field {
    size_t begin = 0;
    size_t end = 0; // one past the last character

    size_t Length() const { return end - begin; }
};

// Walks the space-separated fields of a line from left to right, once.
class FieldReader
{
  public:
    FieldReader(const std::string& line, size_t from) : m_line(line), m_pos(from) {}

    bool Next(Field& field)
    {
        while (m_pos < m_line.size() && m_line[m_pos] == ' ')
            ++m_pos;
        if (m_pos >= m_line.size())
            return false;
        field.begin = m_pos;
        while (m_pos < m_line.size() && m_line[m_pos] != ' ')
            ++m_pos;
        field.end = m_pos;
        return true;
    }

    // Where the text after the last field read starts, past its spaces.
    bool RestAfterSpaces(size_t& start)
    {
        while (m_pos < m_line.size() && m_line[m_pos] == ' ')
            ++m_pos;
        start = m_pos;
        return m_pos < m_line.size();
    }

  private:
    const std::string& m_line;
    size_t m_pos;
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char AsciiLower(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

// Counts the digits from pos up to end; the caller checks the count.
size_t CountDigits(const std::string& text, size_t pos, size_t end)
{
    size_t count = 0;
    while (pos + count < end && IsDigit(text[pos + count]))
        ++count;
    return count;
}

bool IsMonthName(const std::string& line, size_t begin, size_t length)
{
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    if (length != 3)
        return false;
    for (const char* month : months) {
        if (AsciiLower(line[begin]) == month[0] && AsciiLower(line[begin + 1]) == month[1] &&
            AsciiLower(line[begin + 2]) == month[2])
            return true;
    }
    return false;
}

bool IsMonthField(const std::string& line, const Field& field)
{
    return IsMonthName(line, field.begin, field.Length());
}

// ---- EPLF ----------------------------------------------------------------

void ReadEplfFact(const std::string& line, size_t begin, size_t end, CListingLine& out)
{
    if (begin >= end)
        return;
    if (line[begin] == '/')
        out.mayChangeInto = true;
    else if (line[begin] == 'r')
        out.mayRetrieve = true;
}

bool ParseEplfLine(const std::string& line, CListingLine& out)
{
    size_t tab = line.find('\t');
    if (tab == std::string::npos)
        return false;
    size_t factStart = 1;
    for (size_t pos = 1; pos <= tab; ++pos) {
        if (pos == tab || line[pos] == ',') {
            ReadEplfFact(line, factStart, pos, out);
            factStart = pos + 1;
        }
    }
    out.name = line.substr(tab + 1);
    return true;
}

// ---- ls -l ---------------------------------------------------------------

void SetLsType(char first, CListingLine& out)
{
    if (first == 'd') {
        out.typeLetter = 'd';
        out.mayChangeInto = true;
    } else if (first == '-') {
        out.typeLetter = '-';
        out.mayRetrieve = true;
    } else if (first == 'l') {
        out.typeLetter = 'l';
        out.mayChangeInto = true;
        out.mayRetrieve = true;
    }
}

// Some Macintosh servers print the word "folder" instead of the link count
// and leave out the owner.
bool IsFolderWord(const std::string& line, const Field& field)
{
    return field.Length() == 6 && line[field.begin] == 'f';
}

// Skips owner, group and size up to the month. The size is taken tentatively:
// when the field after it is no month, there was a group column and that field
// is the size instead.
bool SkipToMonth(const std::string& line, FieldReader& fields, bool ownerPresent)
{
    Field field;
    if (ownerPresent && !fields.Next(field))
        return false;
    if (!fields.Next(field)) // size
        return false;
    while (fields.Next(field)) {
        if (IsMonthField(line, field))
            return true;
    }
    return false;
}

// The field is a time (h:mm or hh:mm) or else a year. Both only decide where
// the name starts, so their digits are not checked; a field shorter than four
// characters can be neither.
bool IsTimeOrYear(const Field& field)
{
    return field.Length() >= 4;
}

void CutLinkTarget(std::string& name)
{
    size_t arrow = name.find(" -> ");
    if (arrow != std::string::npos)
        name.erase(arrow);
}

// NetWare servers indent the name by three more spaces.
void RemoveNetWareIndent(const std::string& line, std::string& name)
{
    if (line[1] != ' ' && line[1] != '[')
        return;
    if (name.size() > 3 && name.compare(0, 3, "   ") == 0)
        name.erase(0, 3);
}

bool ParseLsLine(const std::string& line, CListingLine& out)
{
    SetLsType(line[0], out);
    FieldReader fields(line, 0);
    Field permissions;
    Field linksOrFolder;
    if (!fields.Next(permissions) || !fields.Next(linksOrFolder))
        return false;
    if (!SkipToMonth(line, fields, !IsFolderWord(line, linksOrFolder)))
        return false;
    Field day;
    Field timeOrYear;
    if (!fields.Next(day) || !fields.Next(timeOrYear))
        return false;
    if (!IsTimeOrYear(timeOrYear))
        return false;
    // The name starts after the one space that ends the time or year.
    if (timeOrYear.end >= line.size())
        return false;
    out.name = line.substr(timeOrYear.end + 1);
    if (out.typeLetter == 'l')
        CutLinkTarget(out.name);
    RemoveNetWareIndent(line, out.name);
    return true;
}

// ---- MultiNet / VMS --------------------------------------------------------

// DD-MON-YYYY
bool IsVmsDate(const std::string& line, const Field& field)
{
    size_t pos = field.begin;
    size_t day = CountDigits(line, pos, field.end);
    if (day < 1 || day > 2)
        return false;
    pos += day;
    if (pos >= field.end || line[pos] != '-')
        return false;
    ++pos;
    if (field.end - pos < 4 || !IsMonthName(line, pos, 3) || line[pos + 3] != '-')
        return false;
    pos += 4;
    return CountDigits(line, pos, field.end) == 4 && pos + 4 == field.end;
}

// hh:mm, possibly followed by seconds (":ss") and hundredths (".cc").
bool IsVmsTime(const std::string& line, const Field& field)
{
    size_t pos = field.begin;
    size_t hour = CountDigits(line, pos, field.end);
    if (hour < 1 || hour > 2)
        return false;
    pos += hour;
    if (pos >= field.end || line[pos] != ':')
        return false;
    ++pos;
    if (CountDigits(line, pos, field.end) < 2)
        return false;
    pos += 2;
    return pos == field.end || line[pos] == ':' || line[pos] == '.';
}

bool ParseMultiNetLine(const std::string& line, CListingLine& out)
{
    size_t semicolon = line.find(';');
    out.name = line.substr(0, semicolon);
    static const std::string folderSuffix = ".DIR";
    if (out.name.size() > folderSuffix.size() &&
        out.name.compare(out.name.size() - folderSuffix.size(), folderSuffix.size(), folderSuffix) == 0) {
        out.name.erase(out.name.size() - folderSuffix.size());
        out.mayChangeInto = true;
    } else {
        out.mayRetrieve = true;
    }
    FieldReader fields(line, semicolon);
    Field version;
    Field size;
    Field date;
    Field time;
    if (!fields.Next(version) || !fields.Next(size) || !fields.Next(date) || !fields.Next(time))
        return false;
    return IsVmsDate(line, date) && IsVmsTime(line, time);
}

// ---- MS-DOS ------------------------------------------------------------------

// MM-DD-YY (some servers print the year with four digits)
bool IsDosDate(const std::string& line, const Field& field)
{
    size_t pos = field.begin;
    for (int part = 0; part < 3; ++part) {
        size_t digits = CountDigits(line, pos, field.end);
        if (part < 2) {
            if (digits < 1 || digits > 2)
                return false;
            pos += digits;
            if (pos >= field.end || line[pos] != '-')
                return false;
            ++pos;
        } else {
            if (digits != 2 && digits != 4)
                return false;
            pos += digits;
        }
    }
    return pos == field.end;
}

// hh:mm followed by AM or PM
bool IsDosTime(const std::string& line, const Field& field)
{
    size_t pos = field.begin;
    size_t hour = CountDigits(line, pos, field.end);
    if (hour < 1 || hour > 2)
        return false;
    pos += hour;
    if (pos >= field.end || line[pos] != ':')
        return false;
    ++pos;
    if (CountDigits(line, pos, field.end) != 2)
        return false;
    pos += 2;
    if (field.end - pos != 2)
        return false;
    char half = AsciiLower(line[pos]);
    return (half == 'a' || half == 'p') && AsciiLower(line[pos + 1]) == 'm';
}

bool ParseMsDosLine(const std::string& line, CListingLine& out)
{
    FieldReader fields(line, 0);
    Field date;
    Field time;
    Field sizeOrDir;
    if (!fields.Next(date) || !IsDosDate(line, date))
        return false;
    if (!fields.Next(time) || !IsDosTime(line, time))
        return false;
    if (!fields.Next(sizeOrDir))
        return false;
    if (line[sizeOrDir.begin] == '<')
        out.mayChangeInto = true;
    else
        out.mayRetrieve = true;
    size_t nameStart = 0;
    if (!fields.RestAfterSpaces(nameStart))
        return false;
    out.name = line.substr(nameStart);
    return true;
}

} // namespace

bool ParseListingLine(const std::string& line, CListingLine& out)
{
    out = CListingLine();
    if (line.size() < 2)
        return false;
    switch (line[0]) {
    case '+':
        return ParseEplfLine(line, out);
    case '-':
    case 'b':
    case 'c':
    case 'd':
    case 'l':
    case 'p':
    case 's':
        return ParseLsLine(line, out);
    default:
        break;
    }
    if (line.find(';') != std::string::npos)
        return ParseMultiNetLine(line, out);
    if (IsDigit(line[0]))
        return ParseMsDosLine(line, out);
    return false;
}
