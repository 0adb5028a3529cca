/*
 * Builds the tree's image list from six embedded XPM images. The order of the Add calls sets each
 * image's index, so it must follow EBrowserImage. The caller owns the returned list.
 */
#include "browserui/BrowserImages.h"

#include <wx/bitmap.h>
#include <wx/imaglist.h>

#include "browserui/BrowserImages.xpm"

wxImageList* CreateBrowserImageList()
{
    auto* images = new wxImageList(17, 14, true, 6);
    images->Add(wxBitmap(browser_home_xpm));
    images->Add(wxBitmap(browser_folder_xpm));
    images->Add(wxBitmap(browser_folder_open_xpm));
    images->Add(wxBitmap(browser_link_xpm));
    images->Add(wxBitmap(browser_link_open_xpm));
    images->Add(wxBitmap(browser_locked_xpm));
    return images;
}
