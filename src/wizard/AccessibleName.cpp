/*
 * Sets screen-reader names and label relations on GTK widgets by calling the accessibility
 * functions through pointers that are resolved at run time. The pointers are looked up once and
 * shared by every call, and each call is skipped when its pointer or the widget's accessible
 * object is missing. NameFieldsByTheirLabels walks a window tree, pairs each field with the static
 * text just before it among its siblings, and hands the pair to AttachLabel.
 */
#include "wizard/AccessibleName.h"

#include <dlfcn.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

namespace
{

// The accessibility calls of GTK and ATK, looked up in the libraries the
// toolkit has loaded already, so that building needs no GTK headers.
using GetAccessibleFn = void* (*)(void*);
using SetNameFn = void (*)(void*, const char*);
using AddRelationshipFn = int (*)(void*, int, void*);

// ATK_RELATION_LABEL_FOR and ATK_RELATION_LABELLED_BY.
const int kLabelFor = 3;
const int kLabelledBy = 4;

// Each pointer stays null when its symbol is not found in the loaded libraries, so every use
// checks it first.
struct AtkCalls {
    GetAccessibleFn getAccessible = nullptr;
    SetNameFn setName = nullptr;
    AddRelationshipFn addRelationship = nullptr;

    AtkCalls()
    {
        getAccessible = reinterpret_cast<GetAccessibleFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
        setName = reinterpret_cast<SetNameFn>(dlsym(RTLD_DEFAULT, "atk_object_set_name"));
        addRelationship =
            reinterpret_cast<AddRelationshipFn>(dlsym(RTLD_DEFAULT, "atk_object_add_relationship"));
    }
};

const AtkCalls& Calls()
{
    // The function-local static resolves the symbols on first use only, and every later call gets
    // the same table.
    static AtkCalls calls;
    return calls;
}

void* AccessibleOf(wxWindow* window)
{
    if (!window || !Calls().getAccessible)
        return nullptr;
    // GetHandle gives the native widget, and a window that is not yet realised has none, so the
    // result is null.
    void* widget = window->GetHandle();
    return widget ? Calls().getAccessible(widget) : nullptr;
}

} // namespace

void SetAccessibleName(wxWindow* field, const wxString& name)
{
    void* accessible = AccessibleOf(field);
    if (!accessible || !Calls().setName)
        return;
    // wxStrip_Mnemonics removes the mnemonic marker so that it is not read aloud; "&Name" becomes
    // "Name".
    Calls().setName(accessible, wxStripMenuCodes(name, wxStrip_Mnemonics).utf8_str());
}

void AttachLabel(wxStaticText* label, wxWindow* field)
{
    if (!label || !field)
        return;
    SetAccessibleName(field, label->GetLabel());
    void* labelAccessible = AccessibleOf(label);
    void* fieldAccessible = AccessibleOf(field);
    if (!labelAccessible || !fieldAccessible || !Calls().addRelationship)
        return;
    // Both directions are set so that the field knows its label and the label knows the field it
    // names.
    Calls().addRelationship(fieldAccessible, kLabelledBy, labelAccessible);
    Calls().addRelationship(labelAccessible, kLabelFor, fieldAccessible);
}

namespace
{

bool IsField(wxWindow* window)
{
    return window->IsKindOf(wxCLASSINFO(wxTextCtrl)) || window->IsKindOf(wxCLASSINFO(wxChoice)) ||
           window->IsKindOf(wxCLASSINFO(wxComboBox)) || window->IsKindOf(wxCLASSINFO(wxSpinCtrl)) ||
           window->IsKindOf(wxCLASSINFO(wxListCtrl));
}

// Names the toolkit gives a window when the code gave it none.
bool IsDefaultName(const wxString& name)
{
    // A field whose name is still one of these has no name worth reading out, so it is left
    // unnamed.
    return name.empty() || name == wxTextCtrlNameStr || name == wxChoiceNameStr ||
           name == wxComboBoxNameStr || name == "wxSpinCtrl" || name == wxListCtrlNameStr || name == "panel";
}

} // namespace

void NameFieldsByTheirLabels(wxWindow* root)
{
    if (!root)
        return;
    wxStaticText* lastLabel = nullptr;
    // Children are visited in the order the parent keeps them, and that order decides which label
    // counts as "right before" a field.
    for (wxWindow* child : root->GetChildren()) {
        if (auto* label = wxDynamicCast(child, wxStaticText)) {
            lastLabel = label;
            continue;
        }
        if (IsField(child)) {
            if (lastLabel)
                AttachLabel(lastLabel, child);
            else if (!IsDefaultName(child->GetName()))
                SetAccessibleName(child, child->GetName());
            // Resetting after a field means one label names at most one field: a second field that
            // follows it with no label of its own gets no label.
            lastLabel = nullptr;
            continue;
        }
        // Any other window is treated as a container and walked with a fresh lastLabel, so labels
        // never pair across parents.
        NameFieldsByTheirLabels(child);
    }
}
