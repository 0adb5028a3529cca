// The questions of trust share one small dialog: an explanation, the
// facts that identify the peer in read-only fields (so they can be selected
// and compared), and Yes/No with No as the default and Escape as No.
#include "reporting/TrustDialog.h"

#include <utility>
#include <vector>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace
{

using Facts = std::vector<std::pair<wxString, wxString>>;

// The width at which the explanation and the question wrap, so that long host names or reasons
// make the text taller, not wider.
const int kTextWidth = 440;

// One modal dialog for every trust question. ShowModal returns the id of the button pressed:
// wxID_YES or wxID_NO.
class CTrustDlg : public wxDialog
{
  public:
    // facts are shown in the given order, each as a label and a read-only value on one grid row.
    CTrustDlg(wxWindow* parent, const wxString& title, const wxString& explanation, const Facts& facts,
              const wxString& question)
        : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
    {
        auto* column = new wxBoxSizer(wxVERTICAL);
        SetSizer(column);
        auto* intro = new wxStaticText(this, wxID_STATIC, wxEmptyString);
        // SetLabelText shows an "&" in a host name or reason as it is instead of turning it into a
        // mnemonic.
        intro->SetLabelText(explanation);
        intro->Wrap(kTextWidth);
        column->Add(intro, 0, wxALL, 10);

        auto* grid = new wxFlexGridSizer(2, 5, 5);
        grid->AddGrowableCol(1, 1);
        column->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
        for (const auto& fact : facts) {
            auto* label = new wxStaticText(this, wxID_STATIC, wxEmptyString);
            label->SetLabelText(fact.first);
            grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
            // Read-only, not disabled: the text can still be selected and copied.
            auto* value =
                new wxTextCtrl(this, wxID_ANY, fact.second, wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
            // The field's accessible name is its label up to the last colon, so "Key type:" gives
            // "Key type".
            value->SetName(fact.first.BeforeLast(':'));
            // The field is as wide as its text plus 30 pixels, and at least 300. A fingerprint
            // measured at 410 pixels gives 440, while a short host name stays at 300, so the value
            // column lines up.
            const int width = value->GetTextExtent(fact.second).x + 30;
            value->SetMinSize(wxSize(wxMax(width, 300), -1));
            grid->Add(value, 1, wxEXPAND);
        }

        auto* ask = new wxStaticText(this, wxID_STATIC, wxEmptyString);
        ask->SetLabelText(question);
        ask->Wrap(kTextWidth);
        column->Add(ask, 0, wxALL, 10);

        auto* row = new wxBoxSizer(wxHORIZONTAL);
        column->Add(row, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 5);
        // The mnemonics let Alt+Y and Alt+N answer directly.
        row->Add(new wxButton(this, wxID_YES, _("&Yes")), 0, wxALL, 5);
        auto* no = new wxButton(this, wxID_NO, _("&No"));
        row->Add(no, 0, wxALL, 5);
        // Both buttons end the dialog with their own id, which becomes the ShowModal result.
        Bind(wxEVT_BUTTON, &CTrustDlg::OnAnswer, this, wxID_YES);
        Bind(wxEVT_BUTTON, &CTrustDlg::OnAnswer, this, wxID_NO);

        // Escape and the close box press No, so leaving the dialog any way other than Yes
        // declines.
        SetEscapeId(wxID_NO);
        // No is the default button and has the focus, so pressing Enter without choosing also
        // declines.
        no->SetDefault();
        no->SetFocus();
        GetSizer()->Fit(this);
        GetSizer()->SetSizeHints(this);
        Centre();
    }

  private:
    void OnAnswer(wxCommandEvent& event) { EndModal(event.GetId()); }
};

} // namespace

// True only when the user pressed Yes. The host, key type and fingerprint are shown as selectable
// facts so that they can be compared with what the provider gives.
bool AskTrustHostKey(wxWindow* parent, const wxString& host, const wxString& keyType,
                     const wxString& fingerprint)
{
    const wxString explanation = wxString::Format(_("The SFTP server %s shows a host key that this computer "
                                                    "has not seen before. This is normal for the "
                                                    "first connection to a server. Compare the fingerprint "
                                                    "with the one your hosting provider gives you."),
                                                  host);
    // Each label ends with a colon, which the dialog strips to name the field.
    const Facts facts = {{_("Host:"), host}, {_("Key type:"), keyType}, {_("Fingerprint:"), fingerprint}};
    CTrustDlg dialog(parent, _("New SFTP Host Key"), explanation, facts,
                     _("Trust this key and connect? It is remembered for later connections."));
    return dialog.ShowModal() == wxID_YES;
}

bool AskTrustCertificate(wxWindow* parent, const wxString& host, const wxString& reason, bool ftpServer)
{
    // ftpServer only picks the wording (FTP server or web server); the facts and the question are
    // the same for both.
    const wxString explanation = wxString::Format(
        ftpServer
            ? _("The certificate of the FTP server %s could not be verified. Someone may be listening in, "
                "or the server uses a certificate of its own.")
            : _("The certificate of the web server %s could not be verified. Someone may be listening in, "
                "or the server uses a certificate of its own."),
        host);
    const Facts facts = {{_("Host:"), host}, {_("Reason:"), reason}};
    CTrustDlg dialog(
        parent, _("Certificate Not Verified"), explanation, facts,
        _("Trust this server's certificate from now on? Answer Yes only if this is your own server "
          "and you expected this."));
    // True only for Yes; No, Escape and the close box all give false.
    return dialog.ShowModal() == wxID_YES;
}

// Asks before logging in to an FTP server without TLS and returns true only for Yes. Only the host
// is shown as a fact.
bool AskPlainFtpLogin(wxWindow* parent, const wxString& host)
{
    const wxString explanation = wxString::Format(
        _("The FTP server %s does not offer encryption (TLS). No earlier connection to it is recorded on "
          "this computer. Most hosting providers offer encryption; without it, anyone on the way can read "
          "what is sent."),
        host);
    const Facts facts = {{_("Host:"), host}};
    CTrustDlg dialog(parent, _("FTP Without Encryption"), explanation, facts,
                     _("Log in without encryption? Your password and the files would travel unencrypted. "
                       "The answer Yes is remembered for this server."));
    return dialog.ShowModal() == wxID_YES;
}
