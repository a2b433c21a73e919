// Dialog 273 "Choose File Name Format": the user edits the template that
// proposes the names of new data files ("dataformat" in the preferences),
// beside the list of the fields it may use. OK stores the template only when
// it passes isValidFileNameTemplate (FileNameTemplate.h); otherwise a
// message names it and the dialog stays open.
#pragma once

#include "gui/documents/FileNameTemplate.h"
#include "gui/kit/ThemedDialog.h"

#include <string>

class OptionMap;
class QLabel;
class QLineEdit;
class QListWidget;

class DialogFilenameFormat : public ThemedPopupDialog {
public:
    enum { IDD = 273, IDC_FIELDS = 1435, IDC_FORMAT = 1436, IDC_OK = 1, IDC_CANCEL = 2 };

    // `preferences`: the user's preferences, which OK changes; `values` and
    // `tempFolder`: what the check expands the template with and where it
    // probes the name.
    DialogFilenameFormat(OptionMap& preferences, const TemplateValues& values, const std::string& tempFolder,
                         QWidget* parent = nullptr);
    // The same for the current user: the shell's preferences, user name,
    // "datacount" and the process's temporary folder.
    explicit DialogFilenameFormat(QWidget* parent = nullptr);

    // Expansion and check with the current user's name and "datacount".
    static bool ExpandTemplate(const std::string& text, std::string& out);
    static bool IsValidTemplate(const std::string& text);

    // The kind named by the label and the key the template is stored under.
    std::string m_kindLabel = "Data File";
    std::string m_key = "dataformat";

protected:
    bool OnInitDialog() override;

private:
    void OnOK();

    OptionMap& preferences_;
    TemplateValues values_;
    std::string tempFolder_;
    QLabel* formatLabel_;
    QLineEdit* edit_;
    QListWidget* fields_;
};
