#include "resources/ProgramIcon.h"

#include "resources/ProgramIconData.h"

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/toplevel.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace
{

wxIcon DecodeIcon(const unsigned char* png, size_t size)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(png, size);
    wxImage image(stream, wxBITMAP_TYPE_PNG);
    wxIcon icon;
    if (image.IsOk())
        icon.CopyFromBitmap(wxBitmap(image));
    return icon;
}

#ifdef __WXGTK__
// GTK's default icon list, set through the calls of the libraries the
// toolkit has loaded already, so that building needs no GTK headers.
void SetToolkitDefaultIcons(const wxIconBundle& icons)
{
    using AppendFn = void* (*)(void*, void*);
    using FreeFn = void (*)(void*);
    using SetDefaultFn = void (*)(void*);
    auto append = reinterpret_cast<AppendFn>(dlsym(RTLD_DEFAULT, "g_list_append"));
    auto release = reinterpret_cast<FreeFn>(dlsym(RTLD_DEFAULT, "g_list_free"));
    auto setDefault = reinterpret_cast<SetDefaultFn>(dlsym(RTLD_DEFAULT, "gtk_window_set_default_icon_list"));
    if (!append || !release || !setDefault)
        return;
    void* list = nullptr;
    for (size_t i = 0; i < icons.GetIconCount(); ++i) {
        // The bundle lives as long as the process; GTK takes its own
        // reference to every picture.
        if (GdkPixbuf* pixbuf = icons.GetIconByIndex(i).GetPixbuf())
            list = append(list, pixbuf);
    }
    if (!list)
        return;
    setDefault(list);
    release(list);
}
#else
// Elsewhere the program's resource file makes the icon every window's.
void SetToolkitDefaultIcons(const wxIconBundle&) {}
#endif

} // namespace

const wxIconBundle& GetProgramIcons()
{
    static const wxIconBundle icons = [] {
        wxIconBundle bundle;
        bundle.AddIcon(DecodeIcon(program_icon_data::kPng16, sizeof program_icon_data::kPng16));
        bundle.AddIcon(DecodeIcon(program_icon_data::kPng32, sizeof program_icon_data::kPng32));
        bundle.AddIcon(DecodeIcon(program_icon_data::kPng48, sizeof program_icon_data::kPng48));
        return bundle;
    }();
    return icons;
}

void UseProgramIcon(wxTopLevelWindow* window)
{
    static bool defaultSet = false;
    if (!defaultSet) {
        defaultSet = true;
        SetToolkitDefaultIcons(GetProgramIcons());
    }
    if (window)
        window->SetIcons(GetProgramIcons());
}
