/*
 * Splits the path at "/", escapes each non-empty piece on its own and joins the pieces with single
 * slashes.
 */
#include "platform/UrlEscaping.h"

wxString EscapeUrlPath(const wxString& path)
{
    wxString escaped;
    size_t start = 0;
    // The "<=" lets the piece after the last slash be read: "/a b//c/" gives "a b" and "c", so the
    // result is "a%20b/c/".
    while (start <= path.length()) {
        size_t slash = path.find('/', start);
        if (slash == wxString::npos)
            slash = path.length();
        wxString piece = path.substr(start, slash - start);
        if (!piece.empty()) {
            if (!escaped.empty())
                escaped += "/";
            escaped += EscapeUrlComponent(piece);
        }
        start = slash + 1;
    }
    // A path made only of slashes, such as "/", stays empty instead of becoming "/".
    if (!escaped.empty() && path.EndsWith("/"))
        escaped += "/";
    return escaped;
}
