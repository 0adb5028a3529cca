#pragma once
// Gives a field the name a screen reader says for it: the text of its label,
// without the mnemonic marker, and the "labelled by" link between the two.
// The toolkit does neither for a label placed beside a field.
class wxWindow;
class wxStaticText;
class wxString;

void AttachLabel(wxStaticText* label, wxWindow* field);
// For a field without a visible label of its own.
void SetAccessibleName(wxWindow* field, const wxString& name);
// Names every field below root by the label that comes right before it in
// reading order (or, without one, by the window name the code gave it).
// Windows must exist on screen (shown once) for their accessible objects.
void NameFieldsByTheirLabels(wxWindow* root);
